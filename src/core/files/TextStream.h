#pragma once
// A report being written: UTF-8 without a byte-order mark, CR LF after every line.
// To a file, the new content goes to a temporary file beside the target and replaces the old
// file only on a successful Close; a stream dropped without Close, a failed write, or a
// refusal leaves any earlier file as it was. To standard output, it goes out as it is written.
//
// The target is where the user named it. A symbolic link there, or a link to a folder on the
// way to it, is followed only where the kernel would follow a link for O_CREAT
// (protected_symlinks): the link is the user's, or its folder's owner's, or the folder is not
// sticky and writable by all; in a shared /tmp, another user's link is refused rather than
// resolved on that user's behalf. The folders on the way are opened one from the next, so the
// report lands in the folder that was checked.

#include "base/Result.h"

#include <QString>

#include <memory>

namespace velorin {

class TextStream {
public:
    ~TextStream();
    TextStream(TextStream&&) noexcept;
    TextStream& operator=(TextStream&&) noexcept;

    // Opens `path` for writing, to be created or replaced. `keepOut`, when given, is a file
    // that must never be replaced by this one (the open catalogue): a target that is the same
    // file, by any name, is refused.
    static Result<TextStream> OpenTextFile(const QString& path, const QString& keepOut = QString());
    // Writes to standard output, block by block, without a temporary copy. A reader that goes
    // away fails the stream with ErrorKind::kOutputClosed (when SIGPIPE does not end the
    // program first).
    static Result<TextStream> OpenStandardOutput();

    // Makes SIGINT, SIGTERM and SIGHUP remove the temporary file of any stream still being
    // written before the program ends as the signal says. For programs without an event loop
    // of their own (the command-line tool); a temporary left by a kill that no handler sees
    // is removed by the next stream opened in its folder.
    static void RemoveTemporariesOnSignals();

    // Appends `text` and CR LF. Lines are written in blocks: a failure shows at the line that
    // filled a block, then at every later line, and at Close.
    Result<void> WriteLine(const QString& text);
    // Writes everything and, for a file, replaces it atomically.
    Result<void> Close();

private:
    TextStream();
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace velorin
