#pragma once
// The Find window: a pattern searched as it is typed, a choice of disc, the entries found
// (Name, Folder, Size, sortable) and their count. Non-modal; Enter or a double click on a
// result hands it on through EntryChosen. Each search runs off the UI thread on a connection
// of its own to the catalogue file, so that typing never waits for one; only the newest
// search's results are shown.

#include "base/Result.h"
#include "catalog/SearchHit.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace velorin {

class FindWindow : public QWidget {
    Q_OBJECT
public:
    // Searches the catalogue at `catalogPath`.
    explicit FindWindow(QString catalogPath, QWidget* parent = nullptr);
    ~FindWindow() override;

    // Centres the window over `owner`, moved and if need be shrunk to lie whole within the
    // screen that `owner` is on.
    void PlaceOver(const QWidget& owner);

    // The discs offered besides "All discs", in this order.
    void SetDiscs(const QStringList& labels);

    QLineEdit* Pattern() const { return pattern_; }
    QComboBox* Disc() const { return disc_; }
    QTreeWidget* Results() const { return results_; }
    QLabel* Count() const { return count_; }
    // Whether a search is waiting to start or running.
    bool IsBusy() const { return debounce_.isActive() || searching_; }

    // At most this many results are listed; the count says when there were more.
    static constexpr int kLimit = 1000;
    // How long typing must pause before a search starts.
    static constexpr int kDebounceMs = 150;

signals:
    void EntryChosen(const velorin::SearchHit& hit);

private:
    void StartSearch();
    void ShowResults();
    void Choose(QTreeWidgetItem* item);

    QString catalogPath_;
    QLineEdit* pattern_ = nullptr;
    QComboBox* disc_ = nullptr;
    QTreeWidget* results_ = nullptr;
    QLabel* count_ = nullptr;
    QTimer debounce_;
    QFutureWatcher<Result<SearchResult>> watcher_;
    bool searching_ = false;  // from a search's start until its results are shown
    bool again_ = false;      // the pattern changed while a search ran
    std::vector<SearchHit> hits_;
};

}  // namespace velorin
