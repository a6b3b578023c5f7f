#pragma once
// A whole catalogue being written at once, as CatalogStore::BeginFill hands it out: every disc
// begun with BeginScan while it lives goes into its one transaction, so that the discs become
// visible together on Commit, or not at all. A disc's own ScanTransaction::Commit ends only
// that disc (its counts, its name index); dropped uncommitted, the fill is rolled back.

#include "base/Result.h"

#include <QString>

namespace velorin {

class FillTransaction {
public:
    virtual ~FillTransaction() = default;
    FillTransaction(const FillTransaction&) = delete;
    FillTransaction& operator=(const FillTransaction&) = delete;

    // Makes every disc written since BeginFill visible. A disc still being written is refused.
    virtual Result<void> Commit() = 0;

protected:
    FillTransaction() = default;
};

// Why a catalogue holding `discs` discs cannot be filled, as both stores say it.
inline QString DiscsHeldReason(qint64 discs)
{
    return discs == 1 ? QStringLiteral("it holds a disc already") : QStringLiteral("it holds %1 discs already").arg(discs);
}

}  // namespace velorin
