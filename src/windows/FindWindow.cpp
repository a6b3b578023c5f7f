#include "windows/FindWindow.h"

#include "catalog/CatalogStore.h"
#include "Pictures.h"
#include "catalog/TextForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTreeWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>
#include <utility>

namespace velorin {
namespace {

enum Column { kName, kFolder, kSize, kModified };
const QString kPlaceKey = QStringLiteral("FindWindow/place");
// Named anew when the date's column came: the three columns kept before do not fit four.
const QString kColumnsKey = QStringLiteral("FindWindow/resultColumns");
constexpr int kHitRole = Qt::UserRole;

const QString kExactAccentsKey = QStringLiteral("FindWindow/exactAccents");

// Sizes and dates sort by number, not by their text; unknown dates after every known one.
// Names and folders sort as the main window lists them.
class ResultItem : public QTreeWidgetItem {
public:
    ResultItem(const QStringList& texts, const NameOrder& names) : QTreeWidgetItem(texts), names_(names) {}
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : kName;
        if (column == kSize || column == kModified)
            return data(column, Qt::UserRole).toLongLong() < other.data(column, Qt::UserRole).toLongLong();
        if (column == kFolder)
            return names_.ComparePaths(text(column), other.text(column)) < 0;
        return names_.Less(text(column), other.text(column));
    }

private:
    const NameOrder& names_;
};

Result<SearchResult> Search(const QString& path, const SearchQuery& query)
{
    return CatalogStoreAt(path)->Find(query);
}

}  // namespace

FindWindow::FindWindow(QString catalogPath, QWidget* parent)
    : QWidget(parent, Qt::Window), catalogPath_(std::move(catalogPath))
{
    setObjectName(QStringLiteral("FindWindow"));
    setWindowTitle(tr("Find"));
    setWindowIcon(pictures::ProgramIcon());

    pattern_ = new QLineEdit(this);
    pattern_->setObjectName(QStringLiteral("pattern"));
    pattern_->setPlaceholderText(tr("Name, part of a name, or *.iso"));
    pattern_->setClearButtonEnabled(true);
    disc_ = new QComboBox(this);
    disc_->setObjectName(QStringLiteral("disc"));
    disc_->addItem(tr("All discs"));
    results_ = new QTreeWidget(this);
    results_->setObjectName(QStringLiteral("results"));
    results_->setAccessibleName(tr("Entries found"));
    results_->setColumnCount(4);
    results_->setHeaderLabels({tr("Name"), tr("Folder"), tr("Size"), tr("Modified")});
    results_->setRootIsDecorated(false);
    results_->setUniformRowHeights(true);
    results_->setAllColumnsShowFocus(true);
    results_->setSortingEnabled(true);
    results_->sortByColumn(kFolder, Qt::AscendingOrder);
    results_->setColumnWidth(kName, 240);
    results_->setColumnWidth(kFolder, 220);
    results_->setColumnWidth(kSize, 100);
    results_->headerItem()->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
    results_->setIconSize(QSize(16, 16));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("count"));

    // The dates bound a search only when ticked: from the start of the first day to the end of
    // the last, both in local time.
    from_ = new QCheckBox(tr("Changed fro&m:"), this);
    from_->setObjectName(QStringLiteral("from"));
    fromDate_ = new QDateEdit(QDate::currentDate().addYears(-1), this);
    fromDate_->setObjectName(QStringLiteral("fromDate"));
    to_ = new QCheckBox(tr("&to:"), this);
    to_->setObjectName(QStringLiteral("to"));
    toDate_ = new QDateEdit(QDate::currentDate(), this);
    toDate_->setObjectName(QStringLiteral("toDate"));
    for (QDateEdit* date : {fromDate_, toDate_}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setEnabled(false);
    }
    from_->setAccessibleName(tr("Changed on or after"));
    to_->setAccessibleName(tr("Changed on or before"));
    auto* dates = new QHBoxLayout;
    dates->addWidget(from_);
    dates->addWidget(fromDate_);
    dates->addWidget(to_);
    dates->addWidget(toDate_);
    dates->addStretch(1);
    exactAccents_ = new QCheckBox(tr("&Exact accents"), this);
    exactAccents_->setObjectName(QStringLiteral("exactAccents"));
    dates->addWidget(exactAccents_);

    auto* layout = new QGridLayout(this);
    auto* find = new QLabel(tr("&Find:"), this);
    find->setBuddy(pattern_);
    auto* on = new QLabel(tr("&On:"), this);
    on->setBuddy(disc_);
    layout->addWidget(find, 0, 0);
    layout->addWidget(pattern_, 0, 1);
    layout->addWidget(on, 0, 2);
    layout->addWidget(disc_, 0, 3);
    layout->addLayout(dates, 1, 0, 1, 4);
    layout->addWidget(results_, 2, 0, 1, 4);
    layout->addWidget(count_, 3, 0, 1, 4);
    layout->setColumnStretch(1, 1);
    resize(720, 420);
    const QSettings settings;
    placed_ = restoreGeometry(settings.value(kPlaceKey).toByteArray());
    results_->header()->restoreState(settings.value(kColumnsKey).toByteArray());
    exactAccents_->setChecked(settings.value(kExactAccentsKey, false).toBool());

    debounce_.setSingleShot(true);
    debounce_.setInterval(kDebounceMs);
    connect(&debounce_, &QTimer::timeout, this, &FindWindow::StartSearch);
    connect(pattern_, &QLineEdit::textChanged, this, &FindWindow::SearchAgain);
    connect(disc_, &QComboBox::currentIndexChanged, this, &FindWindow::SearchAgain);
    connect(exactAccents_, &QCheckBox::toggled, this, [this](bool exact) {
        QSettings().setValue(kExactAccentsKey, exact);
        SearchAgain();
    });
    for (auto [box, date] : {std::pair{from_, fromDate_}, std::pair{to_, toDate_}}) {
        connect(box, &QCheckBox::toggled, date, &QWidget::setEnabled);
        connect(box, &QCheckBox::toggled, this, &FindWindow::SearchAgain);
        connect(date, &QDateEdit::dateChanged, this, [this, box] {
            if (box->isChecked())
                SearchAgain();
        });
    }
    connect(&watcher_, &QFutureWatcher<Result<SearchResult>>::finished, this, &FindWindow::ShowResults);
    connect(results_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) { Choose(item); });
    // Ctrl+F, which opened the window, goes back to the pattern, ready to be typed over;
    // Escape closes the window, as it does a dialog.
    auto* again = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(again, &QShortcut::activated, this, [this] {
        pattern_->setFocus(Qt::ShortcutFocusReason);
        pattern_->selectAll();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    // Enter in the pattern field takes the first result, as a search box in any program does.
    connect(pattern_, &QLineEdit::returnPressed, this, [this] {
        if (results_->topLevelItemCount() > 0)
            Choose(results_->currentItem() ? results_->currentItem() : results_->topLevelItem(0));
    });
}

FindWindow::~FindWindow()
{
    if (isVisible())
        Remember();
    // A search still running holds only its own connection; its result is not wanted.
    if (stop_)
        stop_->store(true);
    watcher_.waitForFinished();
}

void FindWindow::showEvent(QShowEvent* event)
{
    shown_ = true;
    QWidget::showEvent(event);
}

void FindWindow::hideEvent(QHideEvent* event)
{
    Remember();
    QWidget::hideEvent(event);
}

void FindWindow::Remember()
{
    // A window never shown has no place of the user's to keep.
    if (!shown_)
        return;
    QSettings settings;
    settings.setValue(kPlaceKey, saveGeometry());
    settings.setValue(kColumnsKey, results_->header()->saveState());
    placed_ = true;
}

void FindWindow::PlaceOver(const QWidget& owner)
{
    const QScreen* screen = owner.screen();
    if (screen == nullptr)
        return;
    const QRect available = screen->availableGeometry();
    // The frame the system draws around the window, as it draws it around the owner.
    const QMargins frame(owner.geometry().left() - owner.frameGeometry().left(),
                         owner.geometry().top() - owner.frameGeometry().top(),
                         owner.frameGeometry().right() - owner.geometry().right(),
                         owner.frameGeometry().bottom() - owner.geometry().bottom());
    const QRect room = available.marginsRemoved(frame);
    QRect placed(QPoint(), size().boundedTo(room.size()));
    placed.moveCenter(owner.geometry().center());
    // Kept whole on the screen: moved in from whichever edge it crosses.
    placed.moveLeft(std::clamp(placed.left(), room.left(), room.right() - placed.width() + 1));
    placed.moveTop(std::clamp(placed.top(), room.top(), room.bottom() - placed.height() + 1));
    setGeometry(placed);
}

void FindWindow::SetDiscs(const QStringList& labels)
{
    const QString chosen = disc_->currentIndex() > 0 ? disc_->currentText() : QString();
    const QSignalBlocker quiet(disc_);
    disc_->clear();
    disc_->addItem(tr("All discs"));
    QStringList ordered = labels;
    std::sort(ordered.begin(), ordered.end(), [this](const QString& a, const QString& b) { return names_.Less(a, b); });
    for (const QString& label : std::as_const(ordered))
        disc_->addItem(label.isEmpty() ? tr("(no label)") : label, label);
    const int again = chosen.isNull() ? -1 : disc_->findText(chosen);
    disc_->setCurrentIndex(std::max(again, 0));
}

void FindWindow::SearchAgain()
{
    // A search over every name of a large catalogue takes seconds: the one running stops at
    // the next key rather than hold the next search up behind it.
    if (stop_)
        stop_->store(true);
    debounce_.start();
}

void FindWindow::StartSearch()
{
    // One search at a time: a newer pattern waits for the running one, then starts.
    if (watcher_.isRunning()) {
        again_ = true;
        return;
    }
    SearchQuery query(pattern_->text(),
                      exactAccents_->isChecked() ? SearchQuery::Accents::kExact : SearchQuery::Accents::kIgnore);
    query.order = names_;
    if (query.IsEmpty()) {
        hits_.clear();
        results_->clear();
        count_->clear();
        return;
    }
    query.limit = kLimit;
    if (from_->isChecked())
        query.newer = QDateTime(fromDate_->date(), QTime(0, 0)).toSecsSinceEpoch();
    if (to_->isChecked())
        query.older = QDateTime(toDate_->date().addDays(1), QTime(0, 0)).toSecsSinceEpoch();
    if (disc_->currentIndex() > 0) {
        query.oneDisc = true;
        query.disc = disc_->currentData().toString();
    }
    stop_ = std::make_shared<std::atomic<bool>>(false);
    query.stop = stop_;
    // A search that reads every name shows what it found so far while it goes on.
    query.early = [this, search = ++search_](std::vector<SearchHit>& hits) {
        QMetaObject::invokeMethod(
            this, [this, search, hits = std::move(hits)]() mutable { ShowEarly(search, std::move(hits)); },
            Qt::QueuedConnection);
    };
    count_->setText(tr("Searching…"));
    searching_ = true;
    watcher_.setFuture(QtConcurrent::run(Search, catalogPath_, query));
}

void FindWindow::ShowResults()
{
    searching_ = false;
    showingEarly_ = false;
    if (again_) {
        again_ = false;
        StartSearch();
        return;
    }
    if (debounce_.isActive())
        return;  // typing goes on: the next search will show
    Result<SearchResult> result = watcher_.result();
    if (!result && result.kind() == ErrorKind::kStopped)
        return;  // stopped for a search that has started or will
    results_->clear();
    hits_.clear();
    if (!result) {
        count_->setText(result.error());
        return;
    }
    hits_ = std::move(result->hits);
    ShowHitsFrom(0);
    const qsizetype shown = qsizetype(hits_.size());
    count_->setText(result->more ? tr("More than %1 found; the first %1 are shown").arg(shown)
                                 : shown == 1 ? tr("1 found")
                                              : tr("%1 found").arg(shown));
}

void FindWindow::ShowEarly(quint64 search, std::vector<SearchHit> hits)
{
    // Only of the search still running and wanted; the first of them replace the last
    // search's results.
    if (search != search_ || !searching_ || (stop_ && stop_->load()))
        return;
    if (!showingEarly_) {
        showingEarly_ = true;
        results_->clear();
        hits_.clear();
    }
    const size_t from = hits_.size();
    std::move(hits.begin(), hits.end(), std::back_inserter(hits_));
    ShowHitsFrom(from);
    count_->setText(tr("Searching… %1 found so far").arg(qsizetype(hits_.size())));
}

void FindWindow::ShowHitsFrom(size_t from)
{
    const QIcon folder(pictures::kFolder);
    const QIcon file(pictures::kFile);
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(hits_.size() - from));
    const QLocale locale;
    for (size_t i = from; i < hits_.size(); ++i) {
        const SearchHit& hit = hits_[i];
        auto* item = new ResultItem(QStringList{PrintableText(hit.entry.Name), PrintableText(hit.folderPath),
                                                locale.toString(hit.entry.Velicina), DateText(hit.entry.Modified)},
                                    names_);
        item->setIcon(kName, hit.entry.IsDirectory() ? folder : file);
        item->setData(kName, kHitRole, qulonglong(i));
        item->setData(kSize, Qt::UserRole, hit.entry.Velicina);
        item->setData(kModified, Qt::UserRole, hit.entry.Modified.value_or(std::numeric_limits<qint64>::max()));
        item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
        items.append(item);
    }
    results_->setSortingEnabled(false);
    results_->addTopLevelItems(items);
    results_->setSortingEnabled(true);
}

void FindWindow::Choose(QTreeWidgetItem* item)
{
    if (item == nullptr)
        return;
    const size_t index = item->data(kName, kHitRole).toULongLong();
    if (index < hits_.size())
        emit EntryChosen(hits_[index]);
}

}  // namespace velorin
