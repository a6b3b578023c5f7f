#include "WriteReport.h"

#include "CatalogPaths.h"
#include "TextStream.h"

#include <QDir>

namespace velorin {
namespace {

const QString kLineEnd = QStringLiteral("\r\n");

// The record's labels: folders are indented by five spaces, everything else by nine.
struct RecordLabels {
    QString name, type, parent, children, size;
};

const RecordLabels kDirectoryLabels{
    QStringLiteral("     Name: "), QStringLiteral("     Type: "), QStringLiteral("     Parent: "),
    QStringLiteral("     Children: "), QStringLiteral("     Size: ")};
const RecordLabels kFileLabels{
    QStringLiteral("         Name: "), QStringLiteral("         Type: "),
    QStringLiteral("         Parent: "), QString(), QStringLiteral("         Size: ")};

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
    report.WriteLine(QStringLiteral("Velorin 1.0") + kLineEnd + kLineEnd +
                     QStringLiteral("CD/DVD Name: ") + label + kLineEnd);

    const auto count = store.CountVolumeEntries(label);
    if (!count)
        return catalogueFailure(count.error());
    progress.SetTotal(static_cast<float>(*count));

    // A record is built in one reused buffer and handed over whole: the same bytes as one
    // WriteLine per line, without a conversion and an allocation per line. Its Size line ends
    // in CR LF, so WriteLine's own line end makes the record's closing empty line.
    QString record;
    QString lastParent;
    QString relativeParent;
    const auto listed = store.ListVolumeEntries(label, [&](const CatalogEntry& entry) {
        // Rows come grouped by Parent, so the shortened path changes only between groups.
        if (entry.Parent != lastParent || relativeParent.isNull()) {
            lastParent = entry.Parent;
            relativeParent = RelativeParentPath(label, entry.Parent);
        }
        const bool directory = entry.IsDirectory();
        const RecordLabels& labels = directory ? kDirectoryLabels : kFileLabels;
        record.truncate(0);
        record += labels.name;
        record += entry.Name;
        record += kLineEnd;
        record += labels.type;
        record += entry.Type;
        record += kLineEnd;
        record += labels.parent;
        record += relativeParent;
        record += kLineEnd;
        if (directory) {
            record += labels.children;
            record += DecimalText(entry.Children);
            record += kLineEnd;
        }
        record += labels.size;
        record += DecimalText(entry.Velicina);
        record += kLineEnd;
        report.WriteLine(record);
        progress.Advance();
    });
    if (!listed)
        return catalogueFailure(listed.error());

    return report.Close();
}

}  // namespace velorin
