#pragma once
// A fake medium whose folders lead back to one met before on the way down, for the guards
// against walking a loop for ever.

#include "files/DirectorySource.h"

#include <QString>

namespace velorin::testing {

// A medium without end: every folder holds a folder "a" and a file of one byte, and every "a"
// is, on the medium, a folder met before on the way down (the root, or the folder holding it),
// as a bind mount of a folder inside itself or a damaged image makes it. It counts its reads
// (into the test's `reads`) and refuses those past a generous bound, so that a walk blind to
// the loop ends in failed checks rather than by running out of memory.
class LoopingSource : public DirectorySource {
public:
    enum class LeadsTo { Root, Parent };
    static constexpr int kReadBound = 1000;

    LoopingSource(LeadsTo leadsTo, int* reads) : leadsTo_(leadsTo), reads_(reads) {}

    Result<void> ReadDir(const QByteArray& rawPath, DirListing& out) override
    {
        if (++*reads_ > kReadBound)
            return Error{QStringLiteral("more than %1 folders read from a medium without end").arg(kReadBound)};
        out.Add("a", true, 0);
        out.Add("f.txt", false, 1);
        const bool rootItself = rawPath.isEmpty() || leadsTo_ == LeadsTo::Root;
        out.SetIdentity({1, rootItself ? 0u : 1u, true});
        return {};
    }

private:
    LeadsTo leadsTo_;
    int* reads_;
};

}  // namespace velorin::testing
