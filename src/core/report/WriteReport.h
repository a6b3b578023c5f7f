#pragma once
// The text report of one disc: a four-line header, then one record per catalogue entry in
// the order ListVolumeEntries gives them. Needs no window; progress goes to a ReportProgress.

#include "base/Result.h"
#include "catalog/CatalogStore.h"
#include "progress/ReportProgress.h"

#include <QString>

namespace velorin {

// Writes the report of disc `label` to `path`, replacing any earlier file only when the
// whole report has been written. On failure the earlier file stays as it was, no partial
// file remains, and the error names the report file and the reason. The catalogue's own
// file is never replaced; a link at `path` is followed only as TextStream says.
Result<void> WriteReport(CatalogStore& store, const QString& label, const QString& path,
                         ReportProgress& progress);
// The same report to standard output, written as it goes. A reader that stops early fails it
// with ErrorKind::kOutputClosed (where SIGPIPE has not ended the program already).
Result<void> WriteReportToStandardOutput(CatalogStore& store, const QString& label, ReportProgress& progress);

}  // namespace velorin
