#include "WriteReport.h"

#include "CatalogPaths.h"
#include "TextStream.h"

#include <QDir>
#include <QStringBuilder>

namespace velorin {
namespace {

const QString kLineEnd = QStringLiteral("\r\n");

}  // namespace

Result<void> WriteReport(CatalogStore& store, const QString& givenLabel, const QString& path,
                         ReportProgress& progress)
{
    // A disc without a label is stored under the empty text; a null text would be bound as
    // NULL and match no row.
    const QString label = givenLabel.isNull() ? QString(QLatin1String("")) : givenLabel;

    auto opened = TextStream::OpenTextFile(path);
    if (!opened)
        return Error{opened.error()};
    TextStream& report = *opened;

    const auto catalogueFailure = [&path](const QString& reason) {
        return Error{QStringLiteral("Cannot write the report \"%1\": %2")
                         .arg(QDir::toNativeSeparators(path), reason)};
    };

    // The header's four lines; the last one, empty, comes from WriteLine's own line end.
    report.WriteLine(u"Velorin 1.0" % kLineEnd % kLineEnd % u"CD/DVD Name: " % PrintableText(label) % kLineEnd);

    const auto count = store.CountVolumeEntries(label);
    if (!count)
        return catalogueFailure(count.error());
    if (!store.Exists())
        return catalogueFailure(QStringLiteral("there is no catalogue \"%1\"").arg(QDir::toNativeSeparators(store.FilePath())));
    progress.SetTotal(static_cast<float>(*count));

    // Each record goes to the stream in one piece, built with one allocation: the same bytes
    // as one WriteLine per line at a fraction of the cost. Its Size line ends in CR LF, so
    // WriteLine's own line end makes the record's closing empty line. Folders are indented
    // by five spaces, everything else by nine.
    QString lastParent;
    QString relativeParent;
    const auto listed = store.ListVolumeEntries(label, [&](const CatalogEntry& entry) {
        // Rows come grouped by Parent, so the shortened path changes only between groups.
        if (entry.Parent != lastParent || relativeParent.isNull()) {
            lastParent = entry.Parent;
            relativeParent = PrintableText(RelativeParentPath(label, entry.Parent));
        }
        if (entry.IsDirectory()) {
            report.WriteLine(u"     Name: " % PrintableText(entry.Name) % kLineEnd %
                             u"     Type: " % entry.Type % kLineEnd %
                             u"     Parent: " % relativeParent % kLineEnd %
                             u"     Children: " % DecimalText(entry.Children) % kLineEnd %
                             u"     Size: " % DecimalText(entry.Velicina) % kLineEnd);
        } else {
            report.WriteLine(u"         Name: " % PrintableText(entry.Name) % kLineEnd %
                             u"         Type: " % entry.Type % kLineEnd %
                             u"         Parent: " % relativeParent % kLineEnd %
                             u"         Size: " % DecimalText(entry.Velicina) % kLineEnd);
        }
        progress.Advance();
    });
    if (!listed)
        return catalogueFailure(listed.error());

    return report.Close();
}

}  // namespace velorin
