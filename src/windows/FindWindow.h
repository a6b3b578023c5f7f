#pragma once
// The Find window: a pattern searched as it is typed, a choice of disc, a span of dates the
// entries changed in, whether accents count, the entries found (Name, Folder, Size, Modified, sortable) and their
// count. Non-modal; Enter or a double click on a
// result hands it on through EntryChosen. Each search runs off the UI thread on a connection
// of its own to the catalogue file, so that typing never waits for one; only the newest
// search's results are shown.

#include "base/Result.h"
#include "catalog/NameOrder.h"
#include "catalog/SearchHit.h"

#include <QFutureWatcher>

#include <atomic>
#include <memory>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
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
    // Whether the window has a place of its own: where the user left it, in this run or an
    // earlier one. Its place, size and columns are kept in the program's settings.
    bool HasPlace() const { return placed_; }

    // The discs offered besides "All discs", in the order of names (NameOrder.h).
    void SetDiscs(const QStringList& labels);

    QLineEdit* Pattern() const { return pattern_; }
    QComboBox* Disc() const { return disc_; }
    // Ticked, a date bounds the search: changed on or after From, on or before To.
    QCheckBox* From() const { return from_; }
    QDateEdit* FromDate() const { return fromDate_; }
    QCheckBox* To() const { return to_; }
    QDateEdit* ToDate() const { return toDate_; }
    // Ticked, accents count: apfel no longer finds Äpfel. Kept for the next start.
    QCheckBox* ExactAccents() const { return exactAccents_; }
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

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Remember();

    // What the user changed: the running search is no longer wanted, and a new one starts
    // once typing pauses.
    void SearchAgain();
    void StartSearch();
    void ShowResults();
    // Matches a long search found so far, in no order yet, for the search numbered `search`.
    void ShowEarly(quint64 search, std::vector<SearchHit> hits);
    // Items for hits_ from `from` on.
    void ShowHitsFrom(size_t from);
    void Choose(QTreeWidgetItem* item);

    QString catalogPath_;
    QLineEdit* pattern_ = nullptr;
    QComboBox* disc_ = nullptr;
    QCheckBox* from_ = nullptr;
    QDateEdit* fromDate_ = nullptr;
    QCheckBox* to_ = nullptr;
    QDateEdit* toDate_ = nullptr;
    QCheckBox* exactAccents_ = nullptr;
    // The order of the discs offered and of the results' names and folders.
    NameOrder names_;
    QTreeWidget* results_ = nullptr;
    QLabel* count_ = nullptr;
    QTimer debounce_;
    QFutureWatcher<Result<SearchResult>> watcher_;
    bool searching_ = false;  // from a search's start until its results are shown
    bool again_ = false;      // the pattern changed while a search ran
    std::shared_ptr<std::atomic<bool>> stop_;  // the running search's stop
    quint64 search_ = 0;                       // the number of the last search started
    bool showingEarly_ = false;                // the results shown are a running search's first
    std::vector<SearchHit> hits_;
    bool shown_ = false;
    bool placed_ = false;
};

}  // namespace velorin
