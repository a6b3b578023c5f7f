#pragma once
// The XXH3-128 of a file's bytes, read through its FileReader: what a scan with checksums
// stores, what verify compares. One object hashes file after file with the same state and
// buffer, so a disc of many small files allocates nothing per file.

#include "base/Result.h"
#include "files/FileReader.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace velorin {

class ContentChecksum {
public:
    // The size of a checksum, in bytes.
    static constexpr int kSize = 16;
    // What is tried again, and how often, when a read fails: the first block that still fails
    // is the one the failure names.
    static constexpr qint64 kBlock = 2048;
    static constexpr int kTries = 3;

    ContentChecksum();
    ~ContentChecksum();
    ContentChecksum(const ContentChecksum&) = delete;
    ContentChecksum& operator=(const ContentChecksum&) = delete;

    // Told the bytes read since it was last called; true asks to stop.
    using Progress = std::function<bool(qint64 bytes)>;

    // The checksum of all `reader`'s bytes, big-endian (the canonical form xxhsum prints).
    // When the medium cannot be read, an error whose message says where (FailedAt() has the
    // offset of the first block that could not be read); when `progress` asked to stop, an
    // error too, and Stopped() says so.
    Result<QByteArray> Of(FileReader& reader, const Progress& progress = {});
    quint64 FailedAt() const { return failedAt_; }
    bool Stopped() const { return stopped_; }

    // The checksum as xxhsum shows it: 32 lower-case hexadecimal digits.
    static QString Text(const QByteArray& checksum) { return QString::fromLatin1(checksum.toHex()); }

private:
    // Reads the piece at `offset` again block by block, each block tried kTries times: how
    // many bytes came, or the failure of the first block that never did.
    Result<qint64> ReadAgain(FileReader& reader, quint64 offset, qint64 length);

    struct State;
    std::unique_ptr<State> state_;
    quint64 failedAt_ = 0;
    bool stopped_ = false;
};

}  // namespace velorin
