#pragma once
// A medium on which some folders exist but cannot be read, for the paths that report them.

#include "files/DirectorySource.h"

#include <QByteArray>

#include <memory>
#include <set>
#include <utility>

namespace velorin::testing {

// Reads like `inner`, except that the folders at the raw paths in `failing` fail with an
// input/output error.
class FailingSource : public DirectorySource {
public:
    FailingSource(std::unique_ptr<DirectorySource> inner, std::set<QByteArray> failing)
        : inner_(std::move(inner)), failing_(std::move(failing))
    {
    }
    Result<void> ReadDir(const QByteArray& rawPath, DirListing& out) override
    {
        if (failing_.count(rawPath))
            return Error{QStringLiteral("Input/output error")};
        return inner_->ReadDir(rawPath, out);
    }
    Result<std::unique_ptr<FileReader>> OpenFile(const QByteArray& rawPath) override { return inner_->OpenFile(rawPath); }

private:
    std::unique_ptr<DirectorySource> inner_;
    std::set<QByteArray> failing_;
};

// Reads like `inner`, except that in the file at raw path `file` every read that touches the
// 2048-byte block at `badOffset` fails with an input/output error: always, or only its first
// `failures` times (a block that reads on a later try).
class BadBlockSource : public DirectorySource {
public:
    BadBlockSource(std::unique_ptr<DirectorySource> inner, QByteArray file, quint64 badOffset, int failures = -1)
        : inner_(std::move(inner)), file_(std::move(file)), bad_(badOffset), failures_(failures)
    {
    }
    Result<void> ReadDir(const QByteArray& rawPath, DirListing& out) override { return inner_->ReadDir(rawPath, out); }
    Result<std::unique_ptr<FileReader>> OpenFile(const QByteArray& rawPath) override
    {
        auto reader = inner_->OpenFile(rawPath);
        if (!reader || rawPath != file_)
            return reader;
        return std::unique_ptr<FileReader>(std::make_unique<Reader>(std::move(*reader), *this));
    }
    // Reads that failed so far.
    int failed = 0;

private:
    class Reader : public FileReader {
    public:
        Reader(std::unique_ptr<FileReader> inner, BadBlockSource& source) : inner_(std::move(inner)), source_(source) {}
        quint64 Size() const override { return inner_->Size(); }
        Result<qint64> Read(quint64 offset, char* out, qint64 length) override
        {
            const bool touches = offset < source_.bad_ + 2048 && offset + quint64(length) > source_.bad_;
            if (touches && (source_.failures_ < 0 || source_.failed < source_.failures_)) {
                ++source_.failed;
                return Error{QStringLiteral("Input/output error")};
            }
            return inner_->Read(offset, out, length);
        }

    private:
        std::unique_ptr<FileReader> inner_;
        BadBlockSource& source_;
    };

    std::unique_ptr<DirectorySource> inner_;
    QByteArray file_;
    quint64 bad_;
    int failures_;
};

}  // namespace velorin::testing
