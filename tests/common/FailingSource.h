#pragma once
// A medium on which some folders exist but cannot be read, for the paths that report them.

#include "files/DirectorySource.h"

#include <QByteArray>

#include <memory>
#include <set>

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

private:
    std::unique_ptr<DirectorySource> inner_;
    std::set<QByteArray> failing_;
};

}  // namespace velorin::testing
