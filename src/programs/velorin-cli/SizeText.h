#pragma once
// Sizes as velorin-cli reads them, in the one convention every output of Velorin prints them
// in (ReadableSize: "4.7 GB"): k, M, G and T are powers of 1000, as discs are sold, so that
// what info shows can be typed back. Ki, Mi, Gi and Ti are powers of 1024, for those who
// count that way; each form has one meaning.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace velorin {

// Bytes for "700M", "4.7GB", "1.5 GiB", "512k" or "1000"; nothing for anything else or a size
// beyond 64 bits.
std::optional<qint64> ParseSize(const QString& text);

}  // namespace velorin
