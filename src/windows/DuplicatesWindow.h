#pragma once
// Action > Find Duplicates…: the groups of files that are the same (by name and size, or by
// checksum), the group that wastes the most bytes first, each group's files below it. Opening a
// file (double click, Enter) asks the main window to show it, as the Find window does. The
// window belongs to its parent and reads through the parent's store.

#include "catalog/DuplicateGroup.h"
#include "catalog/SearchHit.h"

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace velorin {

class CatalogStore;

class DuplicatesWindow : public QWidget {
    Q_OBJECT
public:
    DuplicatesWindow(CatalogStore& store, QWidget* parent = nullptr);

    // The discs offered besides "All discs", in this order.
    void SetDiscs(const QStringList& labels);
    // Lists the groups for the rule and disc chosen.
    void Search();

    QTreeWidget* Groups() const { return groups_; }
    QComboBox* Rule() const { return rule_; }
    QComboBox* Disc() const { return disc_; }
    QLabel* Count() const { return count_; }

    // At most this many groups are listed: the largest wastes come first, so these are the
    // ones worth a look.
    static constexpr int kLimit = 1000;

signals:
    void EntryChosen(const velorin::SearchHit& hit);

private:
    void Open(QTreeWidgetItem* item);

    CatalogStore& store_;
    QComboBox* rule_;
    QComboBox* disc_;
    QPushButton* search_;
    QTreeWidget* groups_;
    QLabel* count_;
};

}  // namespace velorin
