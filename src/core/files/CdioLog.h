#pragma once
// libcdio's own log handler ends the whole program (exit(1)) on any message of level "error",
// which its image drivers send for things as ordinary as a file named .bin without a CUE sheet
// beside it, or a CUE sheet it cannot parse. Every failure it reports is also returned to the
// caller, who says why in its own words; so its messages are dropped.

namespace velorin {

// Installs the handler that drops libcdio's messages; call before any libcdio call that may
// log. Cheap after the first call.
void QuietCdioLog();

}  // namespace velorin
