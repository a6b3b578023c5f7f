#pragma once
// Notices changes to the catalogue file made behind a window's back: by velorin-cli, another
// window, another program. Polls the file's identity (created, deleted, replaced) and SQLite's
// data_version on the window's own connection, which moves with every commit of any other
// connection and never with the window's own, so the window's own changes raise nothing.
// The store belongs to the caller and must outlive the watch.

#include "catalog/CatalogStore.h"

#include <QObject>
#include <QTimer>

#include <sys/types.h>

namespace velorin {

class CatalogWatch : public QObject {
    Q_OBJECT
public:
    // Often enough that a change shows within two seconds; each look is a stat and a pragma.
    static constexpr int kIntervalMs = 1000;

    explicit CatalogWatch(CatalogStore& store, QObject* parent = nullptr);

    // Takes the file as it is now for the state the window shows.
    void Seen();
    // Looks now (the timer does it every kIntervalMs). Not while a modal window is up: what
    // it shows (a scan, a question about a disc) stands on the tree as it is; the change is
    // raised once it closes.
    void Check();

signals:
    void Changed();

private:
    struct Mark {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        qint64 version = 0;
        bool operator==(const Mark&) const = default;
    };
    Mark Now();

    CatalogStore& store_;
    QTimer timer_;
    Mark seen_;
};

}  // namespace velorin
