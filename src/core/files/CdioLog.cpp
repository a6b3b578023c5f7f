/*
 * Silences libcdio by installing a do-nothing log handler once per process.
 */
#include "files/CdioLog.h"

#include <cdio/logging.h>

#include <mutex>

namespace velorin {
namespace {

void DropMessage(cdio_log_level_t, const char*)
{
}

}  // namespace

void QuietCdioLog()
{
    static std::once_flag installed;
    // call_once installs it only once, even when threads call concurrently.
    std::call_once(installed, [] { cdio_log_set_handler(DropMessage); });
}

}  // namespace velorin
