// The pictures load from the static resource library, at their sizes, with real transparency.

#include "Pictures.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTest>

using namespace velorin;

// Each row's picture must load at its listed size, with its top-left pixel fully transparent or
// not as the row says, its middle opaque, and no visible pixel magenta; the program icon must
// offer 16, 32, 48 and 256 pixel squares.
class tst_Pictures : public QObject {
    Q_OBJECT
private slots:
    void picturesLoadAtTheirSize_data();
    void picturesLoadAtTheirSize();
    void programIconHasEverySize();
};

void tst_Pictures::picturesLoadAtTheirSize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("transparentCorner");

    // The logo is the only row whose corner must not be transparent.
    QTest::newRow("imgList1 1 disc") << pictures::kDisc << QSize(16, 16) << true;
    QTest::newRow("imgList1 2 file") << pictures::kFile << QSize(16, 16) << true;
    QTest::newRow("imgList1 3 folder") << pictures::kFolder << QSize(16, 16) << true;
    QTest::newRow("imgList1 4 archive") << pictures::kArchive << QSize(16, 16) << true;
    QTest::newRow("imgDrive") << pictures::kDrive << QSize(16, 16) << true;
    QTest::newRow("imgLogo") << pictures::kLogo << QSize(164, 314) << false;
}

void tst_Pictures::picturesLoadAtTheirSize()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, transparentCorner);

    const QPixmap pixmap(path);
    QVERIFY2(!pixmap.isNull(), qPrintable(path));
    QCOMPARE(pixmap.size(), size);

    // Converting to ARGB32 gives every pixel a real alpha whatever format the picture was stored
    // in, so a picture stored without alpha reads 255 in the corner and fails the rows that want
    // transparency.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(image.pixel(0, 0)) == 0, transparentCorner);
    // Something is drawn: the middle of every picture is opaque.
    QCOMPARE(qAlpha(image.pixel(size.width() / 2, size.height() / 3)), 255);
    // No magenta stand-in for transparency anywhere.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Fully transparent pixels are skipped: only pixels that would show count, and one
            // counts as magenta when red and blue are above 240 and green is below 16.
            QVERIFY(!(qAlpha(pixel) > 0 && qRed(pixel) > 240 && qGreen(pixel) < 16 &&
                      qBlue(pixel) > 240));
        }
    }
}

void tst_Pictures::programIconHasEverySize()
{
    const QIcon icon = pictures::ProgramIcon();
    QVERIFY(!icon.isNull());
    for (const int size : {16, 32, 48, 256}) {
        QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
        // The size returned must equal the one asked for, so no listed size comes back smaller.
        QCOMPARE(icon.pixmap(QSize(size, size)).size(), QSize(size, size));
    }
}

QTEST_MAIN(tst_Pictures)
#include "tst_Pictures.moc"
