/*
 * Builds the store with an unopened connection named after the file, and answers state questions
 * from the open mode: kAbsent or kClosed count as not existing, and every mode except kWrite as
 * read-only.
 */
#include "catalog/sqlite/SqliteCatalogStore.h"

namespace velorin {

SqliteCatalogStore::SqliteCatalogStore(QString filePath)
    : filePath_(std::move(filePath)), d(std::make_unique<State>(filePath_))
{
}

SqliteCatalogStore::~SqliteCatalogStore() = default;

bool SqliteCatalogStore::Exists() const
{
    return d->mode == State::Mode::kRead || d->mode == State::Mode::kWrite;
}

bool SqliteCatalogStore::IsReadOnly() const
{
    return d->mode != State::Mode::kWrite;
}

QString SqliteCatalogStore::ReadOnlyReason() const
{
    return d->readOnlyReason;
}

QString SqliteCatalogStore::Warning() const
{
    return d->warning;
}

}  // namespace velorin
