#include "report/WriteReport.h"

#include "base/ProgramTitle.h"
#include "catalog/CatalogPaths.h"
#include "catalog/TextForms.h"
#include "files/TextStream.h"

#include <QDir>
#include <QStringBuilder>

namespace velorin {
namespace {

const QString kLineEnd = QStringLiteral("\r\n");

// The report of `label` into `report`; `target` names it in messages.
Result<void> WriteRecords(CatalogStore& store, const QString& givenLabel, TextStream& report,
                          const QString& target, ReportProgress& progress)
{
    // A disc without a label is stored under the empty text; a null text would be bound as
    // NULL and match no row.
    const QString label = givenLabel.isNull() ? QString(QLatin1String("")) : givenLabel;

    const auto catalogueFailure = [&target](const QString& reason) {
        return Error{QStringLiteral("Cannot write the report %1: %2").arg(target, reason)};
    };

    // The header's four lines; the last one, empty, comes from WriteLine's own line end.
    Result<void> written =
        report.WriteLine(kReportTitle % kLineEnd % kLineEnd % u"CD/DVD Name: " % PrintableText(label) % kLineEnd);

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
        // Once the report cannot be written, the rest of the rows are passed over.
        if (!written)
            return;
        // Rows come grouped by Parent, so the shortened path changes only between groups.
        if (entry.Parent != lastParent || relativeParent.isNull()) {
            lastParent = entry.Parent;
            relativeParent = PrintableText(RelativeParentPath(label, entry.Parent));
        }
        if (entry.IsDirectory()) {
            written = report.WriteLine(u"     Name: " % PrintableText(entry.Name) % kLineEnd %
                             u"     Type: " % entry.Type % kLineEnd %
                             u"     Parent: " % relativeParent % kLineEnd %
                             u"     Children: " % DecimalText(entry.Children) % kLineEnd %
                             u"     Size: " % DecimalText(entry.Velicina) % kLineEnd);
        } else {
            written = report.WriteLine(u"         Name: " % PrintableText(entry.Name) % kLineEnd %
                             u"         Type: " % entry.Type % kLineEnd %
                             u"         Parent: " % relativeParent % kLineEnd %
                             u"         Size: " % DecimalText(entry.Velicina) % kLineEnd);
        }
        progress.Advance();
    });
    if (!listed)
        return catalogueFailure(listed.error());
    if (!written)
        return written;
    return report.Close();
}

}  // namespace

Result<void> WriteReport(CatalogStore& store, const QString& label, const QString& path,
                         ReportProgress& progress)
{
    // The catalogue is kept out by its file, not its name: a report "Velorin.db" elsewhere is
    // fine, a link or a second name of the catalogue is not.
    auto opened = TextStream::OpenTextFile(path, store.FilePath());
    if (!opened)
        return opened.failure();
    return WriteRecords(store, label, *opened,
                        QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"'), progress);
}

Result<void> WriteReportToStandardOutput(CatalogStore& store, const QString& label, ReportProgress& progress)
{
    auto opened = TextStream::OpenStandardOutput();
    if (!opened)
        return opened.failure();
    return WriteRecords(store, label, *opened, QStringLiteral("to standard output"), progress);
}

}  // namespace velorin
