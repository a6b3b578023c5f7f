#pragma once
// A report file being written: UTF-8 without a byte-order mark, CR LF after every line.
// The new content replaces the old file only on a successful Close; a stream dropped without
// Close, or a failed write, leaves any earlier file as it was.

#include "Result.h"

#include <QString>

#include <memory>

namespace velorin {

class TextStream {
public:
    ~TextStream();
    TextStream(TextStream&&) noexcept;
    TextStream& operator=(TextStream&&) noexcept;

    // Opens `path` for writing, to be created or replaced.
    static Result<TextStream> OpenTextFile(const QString& path);

    // Appends `text` and CR LF. A failure is remembered and reported by Close.
    void WriteLine(const QString& text);
    // Writes everything and replaces the file atomically.
    Result<void> Close();

private:
    TextStream();
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace velorin
