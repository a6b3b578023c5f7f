#pragma once
// Which blocks of a medium have been read as the records of which folder. Crafted records can
// point folders at one another's records, or into their own, at overlapping places: each is a
// folder of its own identity, and walked naively they multiply beyond any memory. An image
// reader that lets every block be one folder's records at most, however many records lead to
// it, bounds a walk's entries and bytes by what the medium holds.

#include <QByteArray>
#include <QtGlobal>

#include <map>

namespace velorin {

class ClaimedBlocks {
public:
    // Takes `count` blocks from `first` as the records of the folder at `rawPath`: true when
    // they are no other folder's, in whole or in part (the same folder read again claims the
    // same blocks), false when they are.
    bool Claim(const QByteArray& rawPath, quint64 first, quint64 count);

private:
    struct Span {
        quint64 end;  // the block after the span's last
        QByteArray path;
    };
    std::map<quint64, Span> spans_;  // by first block; spans never overlap one another
};

}  // namespace velorin
