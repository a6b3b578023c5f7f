#include "windows/CatalogWatch.h"

#include <QApplication>
#include <QFile>

#include <sys/stat.h>

namespace velorin {

CatalogWatch::CatalogWatch(CatalogStore& store, QObject* parent) : QObject(parent), store_(store)
{
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &CatalogWatch::Check);
    Seen();
    timer_.start();
}

CatalogWatch::Mark CatalogWatch::Now()
{
    Mark mark;
    struct stat st {};
    if (::stat(QFile::encodeName(store_.FilePath()).constData(), &st) == 0) {
        mark.exists = true;
        mark.device = st.st_dev;
        mark.inode = st.st_ino;
    }
    // A file that cannot be read now keeps the version last seen: its failure is the window's
    // to show when it next reads, not a change.
    auto version = store_.DataVersion();
    mark.version = version ? *version : seen_.version;
    return mark;
}

void CatalogWatch::Seen()
{
    seen_ = Now();
}

void CatalogWatch::Check()
{
    if (QApplication::activeModalWidget() != nullptr)
        return;
    const Mark now = Now();
    if (now == seen_)
        return;
    seen_ = now;
    emit Changed();
}

}  // namespace velorin
