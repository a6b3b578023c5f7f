#pragma once
// A regular file of a host folder, read with pread; owns its descriptor.

#include "files/FileReader.h"
#include "files/UniqueFd.h"

#include <QByteArray>

#include <memory>

namespace velorin {

class HostFileReader : public FileReader {
public:
    // The file at `rawPath` below the folder `root`: no link on the way is followed, and only
    // a regular file is opened (a fifo would block, a device never end).
    static Result<std::unique_ptr<FileReader>> Open(const QByteArray& root, const QByteArray& rawPath);

    quint64 Size() const override { return size_; }
    Result<qint64> Read(quint64 offset, char* out, qint64 length) override;

private:
    HostFileReader(UniqueFd fd, quint64 size) : fd_(std::move(fd)), size_(size) {}

    UniqueFd fd_;
    quint64 size_;
};

}  // namespace velorin
