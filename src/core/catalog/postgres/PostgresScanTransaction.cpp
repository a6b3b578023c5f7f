/*
 * Writes one disc's entries into the catalogue inside the transaction held in transaction_. Write
 * numbers each row from a block of ids that one nextval hands out, adds it as a line of COPY text
 * to rows_, and sends the buffer through Flush once it reaches 4 MiB. MarkUnreadable and Commit
 * flush first, so their UPDATEs see every row. Commit then sets the root's totals and the disc's
 * counts before committing. Both Commit and Rollback clear the buffer and call Ended, so the store
 * can begin another scan.
 */
#include "catalog/postgres/PostgresScanTransaction.h"

#include "catalog/CaseFolding.h"
#include "catalog/postgres/PostgresCatalogStore.h"
#include "catalog/postgres/PostgresRows.h"

namespace velorin {
namespace {

// The numbers one nextval of entry_blocks hands out (its INCREMENT).
constexpr qint64 kBlock = 1024;
// COPY text sent at a time: large enough that a round trip costs little, small enough to hold.
constexpr qsizetype kFlushBytes = 4 << 20;

// The fields Write appends, separated by tabs, must follow this column order with folded last; a
// change to one needs the same change to the other.
const char* const kCopyEntries =
    "COPY entries (disc, id, parent, name, dir, children, size, raw, problem, modified, members, checksum, folded)"
    " FROM STDIN";

// A text field of COPY's text format.
void AppendText(QByteArray& out, const QByteArray& utf8)
{
    // Escapes the backslash and the three characters that would end a field or a row. Every other
    // byte, non-ASCII UTF-8 included, goes through unchanged.
    for (const char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
}

void AppendBytes(QByteArray& out, const QByteArray& bytes)
{
    // An empty array goes as NULL, which PqResult::Bytes reads back as an empty QByteArray.
    if (bytes.isEmpty()) {
        out += "\\N";
        return;
    }
    // The hex bytea form is \x and then the digits. COPY text takes away one level of backslashes,
    // so the backslash is doubled: bytes 0xAB 0x01 go as \\xab01.
    out += "\\\\x";
    out += bytes.toHex();
}

void AppendNumber(QByteArray& out, std::optional<qint64> value)
{
    if (value)
        out += QByteArray::number(*value);
    else
        out += "\\N";
}

}  // namespace

PostgresScanTransaction::PostgresScanTransaction(PostgresCatalogStore& store) : store_(store) {}

PostgresScanTransaction::~PostgresScanTransaction()
{
    // A transaction destroyed without Commit rolls back every row written for the disc.
    Rollback();
}

void PostgresScanTransaction::Ended()
{
    store_.scanActive_ = false;
}

Result<qint64> PostgresScanTransaction::NextId()
{
    // Both members start at 0, so the first call always fetches a block. If nextval gives 2049,
    // the ids are 2049 to 3072; blockEnd_ is then 3073, and reaching it fetches the next block.
    if (nextId_ == blockEnd_) {
        auto block = store_.db_.Exec(kPgCannotWrite, "SELECT nextval('entry_blocks')");
        if (!block)
            return block.failure();
        nextId_ = block->Int(0, 0);
        blockEnd_ = nextId_ + kBlock;
    }
    return nextId_++;
}

Result<qint64> PostgresScanTransaction::Insert(qint64 parent, const CatalogEntry& entry, const QByteArray& nameUtf8)
{
    auto id = Write(parent, entry, nameUtf8);
    // Only entries written through Insert count toward the disc's entries and unreadable totals;
    // archive members written through InsertMember do not.
    if (id) {
        ++entries_;
        // A folder that could not be read, or a file whose bytes could not be read; the mark
        // of an archive that could not be listed says nothing of the medium.
        unreadable_ += !entry.Problem.isEmpty() && (entry.IsDirectory() || !entry.IsArchive());
    }
    return id;
}

Result<qint64> PostgresScanTransaction::InsertMember(qint64 parent, const CatalogEntry& entry)
{
    // A null nameUtf8 makes Write encode the member's name from entry.Name.
    return Write(parent, entry, QByteArray());
}

Result<qint64> PostgresScanTransaction::Write(qint64 parent, const CatalogEntry& entry, const QByteArray& nameUtf8)
{
    // Once Commit or Rollback has reset the transaction, every write fails here instead of copying
    // rows outside it.
    if (!transaction_)
        return store_.db_.Failure(kPgCannotWrite, QStringLiteral("the scan has ended"));
    auto id = NextId();
    if (!id)
        return id;
    const bool dir = entry.IsDirectory();
    rows_ += QByteArray::number(disc_) + '\t' + QByteArray::number(*id) + '\t';
    // A parent of 0 or less is written as NULL; FindMatches leaves such rows out with parent IS
    // NOT NULL.
    if (parent > 0)
        rows_ += QByteArray::number(parent);
    else
        rows_ += "\\N";
    rows_ += '\t';
    // A caller can pass the exact bytes of the name in nameUtf8; when it is null, the QString's
    // UTF-8 is written.
    AppendText(rows_, nameUtf8.isNull() ? entry.Name.toUtf8() : nameUtf8);
    rows_ += dir ? "\t1\t" : "\t0\t";
    rows_ += QByteArray::number(dir ? entry.Children : 0) + '\t' + QByteArray::number(entry.Velicina) + '\t';
    AppendBytes(rows_, entry.RawName);
    rows_ += '\t';
    if (entry.Problem.isEmpty())
        rows_ += "\\N";
    else
        AppendText(rows_, entry.Problem.toUtf8());
    rows_ += '\t';
    AppendNumber(rows_, entry.Modified);
    rows_ += '\t';
    AppendNumber(rows_, entry.Members);
    rows_ += '\t';
    AppendBytes(rows_, entry.Checksum);
    rows_ += '\t';
    // The name search's LIKE patterns run against this folded column.
    AppendText(rows_, FoldCaseAndAccents(entry.Name).toUtf8());
    rows_ += '\n';
    // The row just added goes out in this batch, which keeps the buffer near 4 MiB at most.
    if (rows_.size() >= kFlushBytes) {
        if (auto done = Flush(); !done)
            return done.failure();
    }
    return id;
}

Result<void> PostgresScanTransaction::Flush()
{
    if (rows_.isEmpty())
        return {};
    auto done = store_.db_.Copy(kPgCannotWrite, kCopyEntries, rows_);
    // The buffer is cleared even when the COPY fails, so a failed batch is never sent again.
    rows_.clear();
    return done;
}

Result<void> PostgresScanTransaction::MarkUnreadable(qint64 folderId, const QString& reason)
{
    if (!transaction_)
        return store_.db_.Failure(kPgCannotWrite, QStringLiteral("the scan has ended"));
    // The folder's own row may still sit in the buffer; without this flush the UPDATE would find
    // nothing to mark.
    if (auto done = Flush(); !done)
        return done;
    // With problem IS NULL, a folder that is already marked is not updated again, so Affected adds
    // nothing more for it.
    auto marked = store_.db_.Exec(kPgCannotWrite,
                                  "UPDATE entries SET problem = $1 WHERE disc = $2 AND id = $3 AND problem IS NULL",
                                  PqParams().Text(reason).Int(disc_).Int(folderId));
    if (!marked)
        return marked.failure();
    unreadable_ += marked->Affected();
    return {};
}

Result<void> PostgresScanTransaction::Commit(qint64 rootChildren, qint64 bytes)
{
    if (!transaction_)
        return store_.db_.Failure(kPgCannotWrite, QStringLiteral("the scan has ended"));
    PqConnection& db = store_.db_;
    // Each step runs only if the one before it succeeded. Whatever happens, the transaction is
    // reset below.
    Result<void> done = Flush();
    if (done) {
        auto root = db.Exec(kPgCannotWrite, "UPDATE entries SET children = $1, size = $2 WHERE disc = $3 AND id = $4",
                            PqParams().Int(rootChildren).Int(bytes).Int(disc_).Int(root_));
        if (!root)
            done = root.failure();
    }
    if (done) {
        auto disc = db.Exec(kPgCannotWrite, "UPDATE discs SET root = $1, entries = $2, bytes = $3, unreadable = $4"
                                            " WHERE id = $5",
                            PqParams().Int(root_).Int(entries_).Int(bytes).Int(unreadable_).Int(disc_));
        if (!disc)
            done = disc.failure();
    }
    // If any step failed, COMMIT is never sent, and resetting transaction_ rolls back the whole
    // disc.
    if (done)
        done = transaction_->Commit(kPgCannotWrite);
    transaction_.reset();
    rows_.clear();
    Ended();
    return done;
}

void PostgresScanTransaction::Rollback()
{
    rows_.clear();
    // Ended runs only while a transaction is still held, so a Rollback after Commit, or from the
    // destructor, does nothing more.
    if (transaction_) {
        transaction_.reset();  // rolls back
        Ended();
    }
}

}  // namespace velorin
