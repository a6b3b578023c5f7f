#include "windows/frmMain.h"

#include "windows/CatalogWatch.h"
#include "windows/DuplicatesWindow.h"
#include "windows/FindWindow.h"

#include "catalog/CatalogPaths.h"
#include "windows/DiscNames.h"
#include "catalog/DiscRecord.h"
#include "catalog/LabelRules.h"
#include "Pictures.h"
#include "catalog/TextForms.h"
#include "windows/WindowLayout.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QDir>
#include <QSettings>
#include <QStringList>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace velorin {
namespace {

const QString kPathSeparator = QStringLiteral("\\");
const QString kListColumnsKey = QStringLiteral("MainWindow/listColumnWidths");
// Name, Type, Children, Size and the date.
constexpr int kListColumns = 5;

// The selected picture of every node is its own picture, so a selected node shows it
// untinted rather than in the style's generated "selected" colours.
QIcon LoadPicture(const QString& path)
{
    const QPixmap pixmap(path);
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Selected);
    return icon;
}

// The folder picture with a red cross in its lower right corner: a folder that could not be
// read. Drawn here from the folder picture, so it stays in step with it.
QIcon UnreadableFolderPicture(const QString& folderPath)
{
    QPixmap pixmap(folderPath);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = pixmap.width() * 0.55;
    const QRectF mark(pixmap.width() - side, pixmap.height() - side, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xc0, 0x1c, 0x28));
    painter.drawEllipse(mark);
    painter.setPen(QPen(Qt::white, qMax<qreal>(1.5, side / 6), Qt::SolidLine, Qt::RoundCap));
    const qreal inset = side * 0.3;
    painter.drawLine(mark.topLeft() + QPointF(inset, inset), mark.bottomRight() - QPointF(inset, inset));
    painter.drawLine(mark.topRight() + QPointF(-inset, inset), mark.bottomLeft() + QPointF(inset, -inset));
    painter.end();
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Selected);
    return icon;
}

// A folder, or an archive whose members were listed: what has a node of the tree.
bool OpensLikeAFolder(const CatalogEntry& entry)
{
    return entry.IsDirectory() || (entry.IsArchive() && *entry.Members > 0);
}

// A name or label as the tree and list show it: a name of megabytes (a catalogue from
// elsewhere) would take seconds to lay out on every click, so what no column can show is cut,
// and says so; a bidirectional override or a control character shows as U+FFFD, so that
// "bidi\u202Egnp.exe" does not pass for a picture.
QString ShownName(const QString& name)
{
    constexpr qsizetype kLongest = 4096;
    if (name.size() <= kLongest)
        return PrintableText(name);
    const qsizetype cut = name.at(kLongest - 1).isHighSurrogate() ? kLongest - 1 : kLongest;
    return PrintableText(name.left(cut)) + QChar(0x2026);
}

// The image file or folder a drag brings, when it brings exactly one that is on this machine.
QString DroppedSource(const QMimeData* mime)
{
    if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1)
        return {};
    const QUrl url = mime->urls().constFirst();
    if (!url.isLocalFile())
        return {};
    const QFileInfo source(url.toLocalFile());
    return source.isFile() || source.isDir() ? source.absoluteFilePath() : QString();
}

// Repaints once after a batch instead of once per inserted row.
class UpdatesPaused {
public:
    UpdatesPaused(QWidget* a, QWidget* b) : a_(a), b_(b)
    {
        a_->setUpdatesEnabled(false);
        b_->setUpdatesEnabled(false);
    }
    ~UpdatesPaused()
    {
        b_->setUpdatesEnabled(true);
        a_->setUpdatesEnabled(true);
    }
    UpdatesPaused(const UpdatesPaused&) = delete;
    UpdatesPaused& operator=(const UpdatesPaused&) = delete;

private:
    QWidget* a_;
    QWidget* b_;
};

}  // namespace

frmMain::frmMain(CatalogStore& store, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                      Qt::WindowCloseButtonHint),
      store_(store),
      dialogs_(dialogs),
      imgList1_{LoadPicture(pictures::kDisc), LoadPicture(pictures::kFile),
                LoadPicture(pictures::kFolder), LoadPicture(pictures::kArchive)},
      unreadableFolder_(UnreadableFolderPicture(pictures::kFolder))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Velorin"));
    setWindowIcon(pictures::ProgramIcon());
    setFont(WindowFont());
    BuildControls();
    BuildMenus();
    BuildKeys();
    setAcceptDrops(true);

    // A fixed single border: the window is exactly as large as the menu bar and the client area.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    layout()->activate();
    if (const QScreen* screen = this->screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));

    frmMain_Load();

    // Other programs change the catalogue too: the tree follows within a second or two.
    watch_ = new CatalogWatch(store_, this);
    connect(watch_, &CatalogWatch::Changed, this, &frmMain::ReloadTree);
}

frmMain::~frmMain()
{
    QVariantList widths;
    for (int column = 0; column < CDListView1_->columnCount(); ++column)
        widths << CDListView1_->columnWidth(column);
    QSettings().setValue(kListColumnsKey, widths);
}

void frmMain::BuildControls()
{
    auto* client = new QWidget(this);
    client->setFixedSize(Px(8775), Px(5775));
    setCentralWidget(client);

    // The list comes first in the tab order and holds the focus when the window opens.
    CDListView1_ = new QTreeWidget(client);
    CDListView1_->setObjectName(QStringLiteral("CDListView1"));
    CDListView1_->setAccessibleName(tr("Contents of the folder"));
    CDListView1_->setGeometry(Px(2760), Px(120), Px(5895), Px(5535));
    // The first four columns are the drawn ones; the date follows them, as wide as a date and
    // its header are in the list's font.
    CDListView1_->setColumnCount(kListColumns);
    CDListView1_->setHeaderLabels({tr("Name"), tr("Type"),
                                   tr("Children"), tr("Size"), tr("Modified")});
    const int widths[] = {Px(2100), Px(800), Px(600), Px(950)};
    for (int column = 0; column < 4; ++column)
        CDListView1_->setColumnWidth(column, widths[column]);
    CDListView1_->setFont(ListFont(widths));
    CDListView1_->setColumnWidth(4, DateColumnWidth());
    // The widths the user dragged the columns to last time (four of them from before the
    // date's column); the font stays the one that fits the drawn widths.
    const QVariantList remembered = QSettings().value(kListColumnsKey).toList();
    if (remembered.size() >= 4) {
        for (int column = 0; column < std::min<int>(remembered.size(), kListColumns); ++column) {
            if (const int width = remembered[column].toInt(); width > 0)
                CDListView1_->setColumnWidth(column, width);
        }
    }
    // The user drags a column wider, as list views allow, when a name is longer still.
    CDListView1_->header()->setSectionResizeMode(QHeaderView::Interactive);
    CDListView1_->header()->setStretchLastSection(false);
    CDListView1_->header()->setSectionsMovable(false);
    CDListView1_->header()->setSectionsClickable(false);
    CDListView1_->setSortingEnabled(false);
    CDListView1_->setRootIsDecorated(false);
    CDListView1_->setItemsExpandable(false);
    CDListView1_->setUniformRowHeights(true);  // no per-row measuring in long listings
    CDListView1_->setSelectionMode(QAbstractItemView::SingleSelection);
    CDListView1_->setSelectionBehavior(QAbstractItemView::SelectRows);
    CDListView1_->setAllColumnsShowFocus(true);
    CDListView1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CDListView1_->setIconSize(QSize(16, 16));

    CDTreeView1_ = new QTreeWidget(client);
    CDTreeView1_->setObjectName(QStringLiteral("CDTreeView1"));
    CDTreeView1_->setAccessibleName(tr("Discs and folders"));
    CDTreeView1_->setGeometry(Px(120), Px(120), Px(2535), Px(5535));
    CDTreeView1_->setColumnCount(1);
    CDTreeView1_->setHeaderHidden(true);
    // Qt still offers the hidden header to screen readers, as a column header named after its
    // number ("1"); with no text there is nothing to read out.
    CDTreeView1_->setHeaderLabels({QString()});
    CDTreeView1_->setSortingEnabled(false);
    CDTreeView1_->setUniformRowHeights(true);
    CDTreeView1_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A node's texts form the catalogue path, so they are not edited in place; and only the
    // click handler opens or closes a node, so a double click does not toggle it a second time.
    CDTreeView1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CDTreeView1_->setExpandsOnDoubleClick(false);
    CDTreeView1_->setIconSize(QSize(16, 16));
    CDTreeView1_->installEventFilter(this);
    CDTreeView1_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(CDTreeView1_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        ShowDiscMenu(CDTreeView1_->itemAt(pos), CDTreeView1_->viewport()->mapToGlobal(pos));
    });

    setTabOrder(CDListView1_, CDTreeView1_);
    CDListView1_->setFocus();

    // itemClicked comes once per click and only for a click on an item (not on its expand
    // button); keyboard activation goes through eventFilter.
    connect(CDTreeView1_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* node, int) { CDTreeView1_NodeClick(node); });
    // A folder in the list opens on a double click, or on Enter through eventFilter.
    CDListView1_->installEventFilter(this);
    connect(CDListView1_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { OpenListedFolder(item); });
}

void frmMain::BuildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setFont(font());

    const auto addMenu = [&](const char* name, const QString& caption) {
        QMenu* menu = bar->addMenu(caption);
        menu->setObjectName(QLatin1String(name));
        menu->setFont(font());
        return menu;
    };
    const auto addItem = [this](QMenu* menu, const char* name, const QString& caption,
                                const QKeySequence& shortcut, void (frmMain::*handler)()) {
        QAction* item = menu->addAction(caption);
        item->setObjectName(QLatin1String(name));
        item->setShortcut(shortcut);
        // Window-wide, so that a shortcut works wherever the focus is in the window.
        item->setShortcutContext(Qt::WindowShortcut);
        addAction(item);
        connect(item, &QAction::triggered, this, handler);
        return item;
    };

    QMenu* mnuFile = addMenu("mnuFile", tr("&File"));
    addItem(mnuFile, "mnuOpenCatalogue", tr("Open Catalogue…"), QKeySequence(Qt::CTRL | Qt::Key_O),
            &frmMain::mnuOpenCatalogue_Click);
    addItem(mnuFile, "mnuSave", tr("Save"), QKeySequence(Qt::CTRL | Qt::Key_S),
            &frmMain::mnuSave_Click);
    mnuFile->addSeparator()->setObjectName(QStringLiteral("sep1"));
    QAction* exit = addItem(mnuFile, "mnuExit", tr("Exit"), QKeySequence(Qt::CTRL | Qt::Key_X),
                            &frmMain::mnuExit_Click);
    // Ctrl+Q quits as in every other program; the menu shows Ctrl+X, the first of the two.
    exit->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_Q)});

    QMenu* mnuAction = addMenu("mnuAction", tr("&Action"));
    addItem(mnuAction, "mnuAddCDDVD", tr("Add New CD/DVD"),
            QKeySequence(Qt::CTRL | Qt::Key_A), &frmMain::mnuAddCDDVD_Click);
    addItem(mnuAction, "mnuFind", tr("Find…"), QKeySequence(Qt::CTRL | Qt::Key_F),
            &frmMain::mnuFind_Click);
    addItem(mnuAction, "mnuFindDuplicates", tr("Find Duplicates…"), QKeySequence(),
            &frmMain::mnuFindDuplicates_Click);
    BuildDiscMenu(mnuAction);

    QMenu* mnuHelp = addMenu("mnuHelp", tr("&Help"));
    addItem(mnuHelp, "mnuAbout", tr("About"), QKeySequence(), &frmMain::mnuAbout_Click);
}

void frmMain::BuildKeys()
{
    const auto addKeys = [this](const char* name, const QList<QKeySequence>& keys, QWidget* where,
                                auto handler) {
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setShortcuts(keys);
        // Going up and reloading work wherever the focus is; renaming and deleting a disc only
        // in the tree, where its root is what is selected.
        action->setShortcutContext(where == this ? Qt::WindowShortcut : Qt::WidgetWithChildrenShortcut);
        where->addAction(action);
        connect(action, &QAction::triggered, this, handler);
    };
    addKeys("keyParentFolder", {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)}, this,
            [this] { GoToParentFolder(); });
    addKeys("keyReload", {QKeySequence(Qt::Key_F5)}, this, [this] { ReloadTree(); });
    addKeys("keyRenameDisc", {QKeySequence(Qt::Key_F2)}, CDTreeView1_, [this] {
        if (const auto label = HighlightedRoot())
            RenameDisc(*label);
    });
    addKeys("keyDeleteDisc", {QKeySequence(QKeySequence::Delete)}, CDTreeView1_, [this] {
        if (const auto label = HighlightedRoot())
            DeleteDisc(*label);
    });
}

void frmMain::frmMain_Load()
{
    setWindowTitle(kProgramTitle);
    currentVolume_.clear();
    LoadVolumes();
}

void frmMain::mnuOpenCatalogue_Click()
{
    const QString current = IsServerLocation(store_.FilePath()) ? store_.FilePath()
                                                                : QDir::toNativeSeparators(store_.FilePath());
    const std::optional<QString> location = dialogs_.ChooseCatalogue(current);
    if (location && commands_.openCatalogue)
        commands_.openCatalogue(*location);
}

void frmMain::SetCommands(MainCommands commands)
{
    commands_ = std::move(commands);
}

QTreeWidgetItem* frmMain::NewVolumeNode(const CatalogStore::DiscRoot& disc) const
{
    auto* node = new QTreeWidgetItem(QStringList{ShownName(disc.label)});
    node->setIcon(0, Picture(1));
    node->setData(0, kFolderRole, disc.root);
    node->setData(0, kLabelRole, disc.label);
    node->setData(0, kRootRole, disc.root);
    node->setData(0, kAddedRole, disc.added);
    node->setData(0, kEntriesRole, disc.entries);
    node->setData(0, kBytesRole, disc.bytes);
    return node;
}

QTreeWidgetItem* frmMain::NewFolderNode(const CatalogEntry& entry, const QTreeWidgetItem* parent) const
{
    auto* node = new QTreeWidgetItem(QStringList{ShownName(entry.Name)});
    DecorateFolder(node, entry);
    node->setData(0, kFolderRole, entry.Id);
    for (const int role : {int(kLabelRole), int(kRootRole), int(kAddedRole), int(kEntriesRole), int(kBytesRole)})
        node->setData(0, role, parent->data(0, role));
    return node;
}

CatalogStore::DiscRoot frmMain::DiscOf(const QTreeWidgetItem* node)
{
    QString label = node->data(0, kLabelRole).toString();
    if (label.isNull())
        label = QString(QLatin1String(""));
    QString added = node->data(0, kAddedRole).toString();
    if (added.isNull())
        added = QString(QLatin1String(""));
    return {label, node->data(0, kRootRole).toLongLong(), added, node->data(0, kEntriesRole).toLongLong(),
            node->data(0, kBytesRole).toLongLong()};
}

void frmMain::LoadVolumes()
{
    if (auto discs = ReadVolumes())
        ShowVolumes(*discs);
}

std::optional<std::vector<CatalogStore::DiscRoot>> frmMain::ReadVolumes()
{
    // The window writes (through its add window), so an older catalogue is carried over to
    // this version now, before it is browsed. None at all is no failure: the first add makes
    // one. One it may only read (another user's, a read-only medium) is shown as it is;
    // adding says why it cannot be written.
    if (auto writable = store_.OpenForWriting(false); !writable) {
        if (auto readable = store_.Open(); !readable || !store_.Exists()) {
            dialogs_.MessageBox(readable ? writable.error() : readable.error(), kCritical);
            return std::nullopt;
        }
    }
    auto discs = store_.ListDiscRoots();
    if (!discs) {
        dialogs_.MessageBox(discs.error(), kCritical);
        return std::nullopt;
    }
    names_.Sort(*discs, [](const CatalogStore::DiscRoot& disc) { return QStringView(disc.label); });
    return std::move(*discs);
}

void frmMain::ShowVolumes(const std::vector<CatalogStore::DiscRoot>& discs)
{
    QList<QTreeWidgetItem*> roots;
    roots.reserve(qsizetype(discs.size()));
    for (const CatalogStore::DiscRoot& disc : discs)
        roots.append(NewVolumeNode(disc));
    CDTreeView1_->addTopLevelItems(roots);
}

void frmMain::AppendVolumeNode(const QString& label)
{
    auto disc = store_.FindDiscRoot(label);
    CDTreeView1_->addTopLevelItem(NewVolumeNode(disc && *disc ? **disc : CatalogStore::DiscRoot{label, 0, {}, 0, 0}));
}

void frmMain::DecorateFolder(QTreeWidgetItem* item, const CatalogEntry& entry) const
{
    if (entry.IsArchive()) {
        item->setIcon(0, Picture(4));
        if (!entry.Problem.isEmpty())
            item->setToolTip(0, tr("This archive could not be listed whole when the disc was added: %1")
                                    .arg(PrintableText(entry.Problem)));
        return;
    }
    if (entry.Problem.isEmpty()) {
        item->setIcon(0, Picture(3));
        return;
    }
    item->setIcon(0, unreadableFolder_);
    item->setToolTip(0, tr("This folder could not be read when the disc was added: %1")
                            .arg(PrintableText(entry.Problem)));
}

QString frmMain::FullPath(const QTreeWidgetItem* node)
{
    // Plain texts joined by hand: nothing between the node and the store may treat a
    // character of a label or a folder name specially.
    QStringList texts;
    for (const QTreeWidgetItem* n = node; n != nullptr; n = n->parent())
        texts.prepend(n->text(0));
    const QString path = texts.join(kPathSeparator);
    // The root of a disc without a label: an empty text, which must not reach the store as
    // a null one (that would look for a NULL Parent and find nothing).
    return path.isNull() ? QString(QLatin1String("")) : path;
}

void frmMain::CDTreeView1_NodeClick(QTreeWidgetItem* node)
{
    ShowFolder(node, true);
}

bool frmMain::ShowFolder(QTreeWidgetItem* node, bool toggle, bool checked)
{
    if (node == nullptr)
        return false;
    if (!checked) {
        // Numbers are reused: a node of a disc removed meanwhile would list whatever now has
        // its folder's number, another disc's folder under this disc's name.
        auto disc = store_.FindDiscRoot(DiscOf(node).label);
        if (!disc) {
            dialogs_.MessageBox(disc.error(), kCritical);
            return true;
        }
        if (!*disc || **disc != DiscOf(node)) {
            const QStringList names = NamesOf(node);
            ReloadTree();
            if (QTreeWidgetItem* again = NodeAt(names)) {
                CDTreeView1_->setCurrentItem(again);
                ShowFolder(again, toggle, true);
            }
            return false;
        }
    }
    CDListView1_->clear();
    // Read before anything is added: 0 exactly when the node has not been grown before.
    const int grownChildren = node->childCount();

    // The highlight has moved to this node, so Save acts on its disc even when the listing
    // below fails.
    currentVolume_ = DiscOf(node).label;
    hasSelection_ = true;
    listedNames_ = NamesOf(node);
    listedFolder_ = node->data(0, kFolderRole).toLongLong();

    auto entries = store_.ListFolder(node->data(0, kFolderRole).toLongLong());
    if (!entries) {
        // The list stays empty and the tree as it was; the next click tries again.
        dialogs_.MessageBox(entries.error(), kCritical);
        return true;
    }
    names_.SortEntries(*entries);

    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(entries->size()));
    QList<QTreeWidgetItem*> folderNodes;
    const QIcon& fileIcon = Picture(2);
    for (const CatalogEntry& entry : *entries) {
        QTreeWidgetItem* item;
        if (entry.IsDirectory()) {
            item = new QTreeWidgetItem(QStringList{ShownName(entry.Name), entry.Type,
                                                   DecimalText(entry.Children),
                                                   DecimalText(entry.Velicina), DateText(entry.Modified)});
            DecorateFolder(item, entry);
            if (grownChildren == 0)
                folderNodes.append(NewFolderNode(entry, node));
        } else {
            // Anything but exactly "Directory" is a file: no Children text, and no node unless
            // it is an archive with members, which opens like a folder.
            item = new QTreeWidgetItem(
                QStringList{ShownName(entry.Name), entry.Type, QString(), DecimalText(entry.Velicina),
                            DateText(entry.Modified)});
            if (entry.IsArchive()) {
                DecorateFolder(item, entry);
                if (grownChildren == 0 && OpensLikeAFolder(entry))
                    folderNodes.append(NewFolderNode(entry, node));
            } else {
                item->setIcon(0, fileIcon);
            }
        }
        item->setData(0, kFolderRole, entry.Id);
        items.append(item);
    }

    {
        const UpdatesPaused paused(CDListView1_, CDTreeView1_);
        CDListView1_->addTopLevelItems(items);
        node->addChildren(folderNodes);
    }
    if (toggle)
        node->setExpanded(!node->isExpanded());
    return true;
}

void frmMain::Grow(QTreeWidgetItem* node)
{
    auto entries = store_.ListFolder(node->data(0, kFolderRole).toLongLong());
    if (!entries)
        return;  // said when the node is clicked
    names_.SortEntries(*entries);
    QList<QTreeWidgetItem*> folderNodes;
    for (const CatalogEntry& entry : *entries) {
        if (OpensLikeAFolder(entry))
            folderNodes.append(NewFolderNode(entry, node));
    }
    node->addChildren(folderNodes);
}

QStringList frmMain::NamesOf(const QTreeWidgetItem* node)
{
    QStringList names;
    for (const QTreeWidgetItem* n = node; n != nullptr; n = n->parent())
        names.prepend(n->text(0));
    return names;
}

QTreeWidgetItem* frmMain::NodeAt(const QStringList& names)
{
    QTreeWidgetItem* node = nullptr;
    for (const QString& name : names) {
        QTreeWidgetItem* next = nullptr;
        if (node == nullptr) {
            for (int i = 0; i < CDTreeView1_->topLevelItemCount() && next == nullptr; ++i) {
                if (CDTreeView1_->topLevelItem(i)->text(0) == name)
                    next = CDTreeView1_->topLevelItem(i);
            }
        } else {
            if (node->childCount() == 0)
                Grow(node);
            for (int i = 0; i < node->childCount() && next == nullptr; ++i) {
                if (node->child(i)->text(0) == name)
                    next = node->child(i);
            }
        }
        if (next == nullptr)
            return nullptr;
        node = next;
    }
    return node;
}

void frmMain::ReloadTree()
{
    // What the user sees, by names: numbers may have changed, names of what is still there
    // have not.
    QList<QStringList> opened;
    QList<QTreeWidgetItem*> pending;
    for (int i = CDTreeView1_->topLevelItemCount() - 1; i >= 0; --i)
        pending.append(CDTreeView1_->topLevelItem(i));
    while (!pending.isEmpty()) {
        QTreeWidgetItem* item = pending.takeLast();
        if (item->isExpanded())
            opened.append(NamesOf(item));
        for (int i = item->childCount() - 1; i >= 0; --i)
            pending.append(item->child(i));
    }
    const QTreeWidgetItem* current = CDTreeView1_->currentItem();
    QStringList currentNames = current != nullptr ? NamesOf(current) : QStringList();
    const bool highlighted = current != nullptr && current->isSelected();
    const QTreeWidgetItem* row = CDListView1_->currentItem();
    const QString listedRow = row != nullptr ? row->text(0) : QString();
    std::vector<CatalogStore::DiscRoot> before;
    for (int i = 0; i < CDTreeView1_->topLevelItemCount(); ++i)
        before.push_back(DiscOf(CDTreeView1_->topLevelItem(i)));

    // A catalogue that cannot be read now (a server gone away) leaves the tree as it was, to
    // be read again once it can.
    const auto discs = ReadVolumes();
    if (!discs)
        return;
    {
        const UpdatesPaused paused(CDListView1_, CDTreeView1_);
        CDListView1_->clear();
        CDTreeView1_->clear();
        ShowVolumes(*discs);
        // A disc renamed meanwhile is the same disc under its new label: its root's number
        // and when it was added are still its own.
        for (int i = 0; i < CDTreeView1_->topLevelItemCount(); ++i) {
            const CatalogStore::DiscRoot now = DiscOf(CDTreeView1_->topLevelItem(i));
            for (const CatalogStore::DiscRoot& was : before) {
                if (was.label == now.label || was.root != now.root || was.added != now.added
                    || was.entries != now.entries || was.bytes != now.bytes)
                    continue;
                const auto relabel = [&](QStringList& names) {
                    if (!names.isEmpty() && names.constFirst() == ShownName(was.label))
                        names.first() = ShownName(now.label);
                };
                for (QStringList& names : opened)
                    relabel(names);
                relabel(currentNames);
                relabel(listedNames_);
                if (currentVolume_ == was.label)
                    currentVolume_ = now.label;
            }
        }
        for (const QStringList& names : std::as_const(opened)) {
            if (QTreeWidgetItem* node = NodeAt(names))
                node->setExpanded(true);
        }
    }
    if (watch_ != nullptr)
        watch_->Seen();
    if (QTreeWidgetItem* node = currentNames.isEmpty() ? nullptr : NodeAt(currentNames)) {
        CDTreeView1_->setCurrentItem(node);
        node->setSelected(highlighted);
    }
    if (!hasSelection_)
        return;
    // The folder listed before is listed again; a disc that is gone leaves the list empty and
    // Save says that it is gone.
    QTreeWidgetItem* listed = NodeAt(listedNames_);
    if (listed == nullptr || !ShowFolder(listed, false, true))
        return;
    for (int i = 0; i < CDListView1_->topLevelItemCount(); ++i) {
        if (CDListView1_->topLevelItem(i)->text(0) == listedRow) {
            CDListView1_->setCurrentItem(CDListView1_->topLevelItem(i));
            break;
        }
    }
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Enter or Space on a node does what a click on it does.
    if (watched == CDTreeView1_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool activates = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                               key->key() == Qt::Key_Space;
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (activates && modifiers == Qt::NoModifier) {
            if (!key->isAutoRepeat())
                CDTreeView1_NodeClick(CDTreeView1_->currentItem());
            return true;
        }
    }
    // Enter on a folder in the list opens it.
    if (watched == CDListView1_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!key->isAutoRepeat())
                OpenListedFolder(CDListView1_->currentItem());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QTreeWidgetItem* frmMain::ListedNode() const
{
    if (listedNames_.isEmpty())
        return nullptr;
    for (QTreeWidgetItemIterator it(CDTreeView1_); *it != nullptr; ++it) {
        if ((*it)->data(0, kFolderRole).toLongLong() == listedFolder_ && NamesOf(*it) == listedNames_)
            return *it;
    }
    return nullptr;
}

void frmMain::OpenListedFolder(QTreeWidgetItem* item)
{
    QTreeWidgetItem* listed = ListedNode();
    if (item == nullptr || listed == nullptr)
        return;
    // The listed folder's nodes were grown when it was listed; a file has none.
    const qint64 folder = item->data(0, kFolderRole).toLongLong();
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < listed->childCount() && node == nullptr; ++i) {
        if (listed->child(i)->data(0, kFolderRole).toLongLong() == folder)
            node = listed->child(i);
    }
    if (node == nullptr)
        return;
    listed->setExpanded(true);
    CDTreeView1_->setCurrentItem(node);
    CDTreeView1_->scrollToItem(node);
    // Opened, never closed: an open node stays open.
    if (ShowFolder(node, !node->isExpanded()) && CDListView1_->topLevelItemCount() > 0)
        CDListView1_->setCurrentItem(CDListView1_->topLevelItem(0));
}

void frmMain::GoToParentFolder()
{
    QTreeWidgetItem* listed = ListedNode();
    if (listed == nullptr || listed->parent() == nullptr)
        return;
    QTreeWidgetItem* parent = listed->parent();
    const qint64 left = listed->data(0, kFolderRole).toLongLong();
    CDTreeView1_->setCurrentItem(parent);
    CDTreeView1_->scrollToItem(parent);
    if (!ShowFolder(parent, false))
        return;
    for (int i = 0; i < CDListView1_->topLevelItemCount(); ++i) {
        if (CDListView1_->topLevelItem(i)->data(0, kFolderRole).toLongLong() == left) {
            CDListView1_->setCurrentItem(CDListView1_->topLevelItem(i));
            CDListView1_->scrollToItem(CDListView1_->topLevelItem(i));
            break;
        }
    }
}

void frmMain::AddSource(const QString& path)
{
    if (commands_.addSource)
        commands_.addSource(QFileInfo(path).absoluteFilePath());
}

void frmMain::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedSource(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void frmMain::dragMoveEvent(QDragMoveEvent* event)
{
    if (!DroppedSource(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void frmMain::dropEvent(QDropEvent* event)
{
    const QString source = DroppedSource(event->mimeData());
    if (source.isEmpty())
        return;
    event->acceptProposedAction();
    AddSource(source);
}

void frmMain::mnuSave_Click()
{
    if (commands_.save)
        commands_.save();
}

void frmMain::mnuAddCDDVD_Click()
{
    if (commands_.addDisc)
        commands_.addDisc();
}

void frmMain::mnuAbout_Click()
{
    if (commands_.about)
        commands_.about();
}

FindWindow* frmMain::Finder()
{
    if (finder_ == nullptr) {
        finder_ = new FindWindow(store_.FilePath(), this);
        connect(finder_, &FindWindow::EntryChosen, this, [this](const SearchHit& hit) {
            if (!ShowEntry(hit))
                dialogs_.MessageBox(QStringLiteral("\"%1\" is no longer in the catalogue.").arg(PrintableText(hit.Path())),
                                    kCritical);
        });
    }
    return finder_;
}

void frmMain::mnuFind_Click()
{
    FindWindow* finder = Finder();
    auto labels = store_.ListVolumes();
    finder->SetDiscs(labels ? *labels : QStringList());
    if (!finder->isVisible() && !finder->HasPlace())
        finder->PlaceOver(*this);
    finder->show();
    finder->raise();
    finder->activateWindow();
}

void frmMain::mnuFindDuplicates_Click()
{
    if (duplicates_ == nullptr) {
        duplicates_ = new DuplicatesWindow(store_, this);
        connect(duplicates_, &DuplicatesWindow::EntryChosen, this, [this](const SearchHit& hit) {
            if (!ShowEntry(hit))
                dialogs_.MessageBox(QStringLiteral("\"%1\" is no longer in the catalogue.").arg(PrintableText(hit.Path())),
                                    kCritical);
        });
    }
    auto labels = store_.ListVolumes();
    duplicates_->SetDiscs(labels ? *labels : QStringList());
    duplicates_->show();
    duplicates_->raise();
    duplicates_->activateWindow();
    duplicates_->Search();
}

bool frmMain::ShowEntry(const SearchHit& hit)
{
    // The hit is from the catalogue as it is now; the tree may still show it as it was.
    if (watch_ != nullptr)
        watch_->Check();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const std::optional<bool> shown = TryShowEntry(hit))
            return *shown;
    }
    return false;
}

std::optional<bool> frmMain::TryShowEntry(const SearchHit& hit)
{
    if (hit.folders.empty())
        return false;
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < CDTreeView1_->topLevelItemCount() && node == nullptr; ++i) {
        QTreeWidgetItem* root = CDTreeView1_->topLevelItem(i);
        if (root->data(0, kFolderRole).toLongLong() == hit.folders.front() && DiscOf(root).label == hit.label)
            node = root;
    }
    // Down the way, growing each node as a click would; the last click lists the folder.
    for (size_t step = 1; node != nullptr && step < hit.folders.size(); ++step) {
        if (node->childCount() == 0) {
            if (!ShowFolder(node, false))
                return std::nullopt;
        }
        node->setExpanded(true);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < node->childCount() && next == nullptr; ++i) {
            if (node->child(i)->data(0, kFolderRole).toLongLong() == hit.folders[step])
                next = node->child(i);
        }
        node = next;
    }
    if (node == nullptr)
        return false;
    CDTreeView1_->setCurrentItem(node);
    if (!ShowFolder(node, false))
        return std::nullopt;
    node->setExpanded(true);
    CDTreeView1_->scrollToItem(node);
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < CDListView1_->topLevelItemCount() && found == nullptr; ++i) {
        if (CDListView1_->topLevelItem(i)->data(0, kFolderRole).toLongLong() == hit.entry.Id)
            found = CDListView1_->topLevelItem(i);
    }
    if (found != nullptr) {
        CDListView1_->setCurrentItem(found);
        CDListView1_->scrollToItem(found);
        CDListView1_->setFocus();
    }
    show();
    raise();
    activateWindow();
    return found != nullptr;
}

void frmMain::mnuExit_Click()
{
    close();
}

// Managing discs.

namespace {

QString SelectDiscText() { return frmMain::tr("Please select CD/DVD!"); }
QString AlreadyExistsText() { return frmMain::tr("This CD/DVD already exist!"); }

}  // namespace

QFont frmMain::ListFont(const int (&widths)[4]) const
{
    QFont font = WindowFont();
    font.setFamilies({QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial Narrow"),
                      QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    // Measured rather than assumed: what fits depends on the face the machine has and on the
    // style's margins around a cell's text.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, CDListView1_) + 1);
    const QString headers[] = {tr("Name"), tr("Type"), tr("Children"),
                               tr("Size")};
    const QString widest[] = {QString(), QStringLiteral("Directory"), QStringLiteral("99999999"),
                              QStringLiteral("9999999999999")};
    const int headerMargin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, CDListView1_->header());
    constexpr int kSmallest = 8;
    for (int pixels = QFontInfo(font).pixelSize(); pixels >= kSmallest; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        bool fits = true;
        for (int column = 1; column < 4 && fits; ++column) {
            fits = metrics.horizontalAdvance(headers[column]) + headerMargin <= widths[column]
                   && metrics.horizontalAdvance(widest[column]) + margin <= widths[column];
        }
        if (fits)
            return font;
    }
    return font;
}

int frmMain::DateColumnWidth() const
{
    // The widget's own metrics: the font as the list resolves and draws it.
    const QFontMetrics metrics = CDListView1_->fontMetrics();
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, CDListView1_) + 1);
    const int headerMargin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, CDListView1_->header());
    return std::max(metrics.horizontalAdvance(QStringLiteral("2009-05-01 14:00")) + 2 * margin,
                    metrics.horizontalAdvance(tr("Modified")) + headerMargin);
}

void frmMain::BuildDiscMenu(QMenu* mnuAction)
{
    struct Item {
        const char* menuName;
        const char* discMenuName;
        QString caption;
        void (frmMain::*click)();
        void (frmMain::*onDisc)(QString);
    };
    const Item items[] = {
        {"mnuRenameDisc", "mnuDiscRename", tr("Rename Disc…"), &frmMain::mnuRenameDisc_Click,
         &frmMain::RenameDisc},
        {"mnuDeleteDisc", "mnuDiscDelete", tr("Delete Disc…"), &frmMain::mnuDeleteDisc_Click,
         &frmMain::DeleteDisc},
        {"mnuRescanDisc", "mnuDiscRescan", tr("Rescan Disc…"), &frmMain::mnuRescanDisc_Click,
         &frmMain::RescanDisc},
        {"mnuVerifyDisc", "mnuDiscVerify", tr("Verify…"), &frmMain::mnuVerifyDisc_Click,
         &frmMain::VerifyDisc},
        {"mnuProperties", "mnuDiscProperties", tr("Properties…"), &frmMain::mnuProperties_Click,
         &frmMain::ShowProperties},
    };
    mnuAction->addSeparator()->setObjectName(QStringLiteral("sepDiscs"));
    mnuDisc_ = new QMenu(this);
    mnuDisc_->setObjectName(QStringLiteral("mnuDisc"));
    mnuDisc_->setFont(font());
    for (const Item& item : items) {
        QAction* action = mnuAction->addAction(item.caption);
        action->setObjectName(QLatin1String(item.menuName));
        connect(action, &QAction::triggered, this, item.click);
        QAction* onDisc = mnuDisc_->addAction(item.caption);
        onDisc->setObjectName(QLatin1String(item.discMenuName));
        const auto handler = item.onDisc;
        connect(onDisc, &QAction::triggered, this, [this, handler] { (this->*handler)(discMenuLabel_); });
    }
}

QMenu* frmMain::ShowDiscMenu(QTreeWidgetItem* node, const QPoint& globalPos)
{
    // Only a disc's root: the menu's commands act on whole discs.
    if (node == nullptr || node->parent() != nullptr)
        return nullptr;
    discMenuLabel_ = node->data(0, kLabelRole).toString();
    if (discMenuLabel_.isNull())
        discMenuLabel_ = QString(QLatin1String(""));
    mnuDisc_->popup(globalPos);
    return mnuDisc_;
}

std::optional<QString> frmMain::HighlightedRoot() const
{
    const QTreeWidgetItem* node = CDTreeView1_->currentItem();
    if (node == nullptr || !node->isSelected() || node->parent() != nullptr)
        return std::nullopt;
    QString label = node->data(0, kLabelRole).toString();
    return label.isNull() ? QString(QLatin1String("")) : label;
}

std::optional<QString> frmMain::HighlightedDisc()
{
    // The highlight, not the node clicked last: a right click moves the highlight to the disc
    // it was on without listing it, and the user reads the Action menu as being about what
    // is highlighted.
    if (const QTreeWidgetItem* node = CDTreeView1_->currentItem(); node != nullptr && node->isSelected()) {
        QString label = node->data(0, kLabelRole).toString();
        if (label.isNull())
            label = QString(QLatin1String(""));
        return label;
    }
    dialogs_.MessageBox(SelectDiscText(), kCritical);
    return std::nullopt;
}

void frmMain::mnuRenameDisc_Click()
{
    if (const auto label = HighlightedDisc())
        RenameDisc(*label);
}

void frmMain::mnuDeleteDisc_Click()
{
    if (const auto label = HighlightedDisc())
        DeleteDisc(*label);
}

void frmMain::mnuRescanDisc_Click()
{
    if (const auto label = HighlightedDisc())
        RescanDisc(*label);
}

void frmMain::mnuVerifyDisc_Click()
{
    if (const auto label = HighlightedDisc())
        VerifyDisc(*label);
}

void frmMain::VerifyDisc(QString label)
{
    if (commands_.verifyDisc)
        commands_.verifyDisc(label);
}

void frmMain::mnuProperties_Click()
{
    if (const auto label = HighlightedDisc())
        ShowProperties(*label);
}

QTreeWidgetItem* frmMain::VolumeNode(const QString& label) const
{
    for (int i = 0; i < CDTreeView1_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = CDTreeView1_->topLevelItem(i);
        if (node->data(0, kLabelRole).toString() == label)
            return node;
    }
    return nullptr;
}

void frmMain::RenameDisc(QString label)
{
    QString offered = label;
    QString renamed;
    while (true) {
        auto asked = dialogs_.AskText(tr("Rename Disc"),
                                      tr("New label for %1:").arg(DiscNamed(label)), offered);
        if (!asked || *asked == label)
            return;
        offered = *asked;
        if (const QString refusal = TypedLabelRefusal(*asked); !refusal.isEmpty()) {
            dialogs_.MessageBox(refusal, kExclamation);
            continue;
        }
        auto done = store_.RenameDisc(label, *asked);
        if (done) {
            renamed = *asked;
            break;
        }
        if (done.kind() == ErrorKind::kDuplicateLabel) {
            dialogs_.MessageBox(AlreadyExistsText(), kExclamation);
            continue;
        }
        dialogs_.MessageBox(done.error(), kCritical);
        return;
    }
    if (currentVolume_ == label && hasSelection_)
        currentVolume_ = renamed;
    if (QTreeWidgetItem* node = VolumeNode(label))
        Relabel(node, renamed);
}

void frmMain::Relabel(QTreeWidgetItem* node, const QString& label)
{
    if (!listedNames_.isEmpty() && listedNames_.constFirst() == node->text(0))
        listedNames_.first() = ShownName(label);
    node->setText(0, ShownName(label));
    // The opened folders, to open again: an item taken out of the tree and put back comes
    // back closed.
    QList<QTreeWidgetItem*> opened;
    QList<QTreeWidgetItem*> pending{node};
    while (!pending.isEmpty()) {
        QTreeWidgetItem* item = pending.takeLast();
        item->setData(0, kLabelRole, label);
        if (item->isExpanded())
            opened.append(item);
        for (int i = 0; i < item->childCount(); ++i)
            pending.append(item->child(i));
    }
    QTreeWidgetItem* current = CDTreeView1_->currentItem();
    const UpdatesPaused paused(CDListView1_, CDTreeView1_);
    CDTreeView1_->takeTopLevelItem(CDTreeView1_->indexOfTopLevelItem(node));
    int place = 0;
    while (place < CDTreeView1_->topLevelItemCount()
           && !names_.Less(label, CDTreeView1_->topLevelItem(place)->data(0, kLabelRole).toString()))
        ++place;
    CDTreeView1_->insertTopLevelItem(place, node);
    for (QTreeWidgetItem* item : std::as_const(opened))
        item->setExpanded(true);
    if (current != nullptr)
        CDTreeView1_->setCurrentItem(current);
}

std::optional<DiscRecord> frmMain::DiscToChange(const QString& label)
{
    auto disc = store_.FindDisc(label);
    if (!disc) {
        dialogs_.MessageBox(disc.error(), kCritical);
        return std::nullopt;
    }
    if (!*disc)
        dialogs_.MessageBox(NoLongerCatalogued(label),
                            kExclamation);
    return *disc;
}

void frmMain::DeleteDisc(QString label)
{
    const std::optional<DiscRecord> disc = DiscToChange(label);
    if (!disc)
        return;
    const QString question = tr("Delete %1 and its %2 entries from the catalogue?")
                                 .arg(DiscNamed(label))
                                 .arg(disc->entries);
    if (dialogs_.MessageBox(question, kYesNoDefaultNo) != kAnswerYes)
        return;
    if (auto deleted = store_.DeleteDisc(label); !deleted) {
        dialogs_.MessageBox(deleted.error(), kCritical);
        return;
    }
    // The list shows a folder of the disc clicked last: if that disc went, so do its rows.
    if (hasSelection_ && currentVolume_ == label) {
        CDListView1_->clear();
        currentVolume_.clear();
        hasSelection_ = false;
        listedNames_.clear();
    }
    QTreeWidgetItem* node = VolumeNode(label);
    const QTreeWidgetItem* highlighted = CDTreeView1_->currentItem();
    while (highlighted != nullptr && highlighted->parent() != nullptr)
        highlighted = highlighted->parent();
    const bool wasHighlighted = node != nullptr && highlighted == node;
    delete node;
    // The tree would move the highlight to a neighbour, which no one chose.
    if (wasHighlighted) {
        CDTreeView1_->setCurrentItem(nullptr);
        CDTreeView1_->clearSelection();
    }
}

void frmMain::RescanDisc(QString label)
{
    if (!commands_.rescanDisc)
        return;
    const std::optional<QString> rescanned = commands_.rescanDisc(label);
    if (!rescanned)
        return;
    const std::optional<DiscRecord> disc = DiscToChange(*rescanned);
    if (!disc)
        return;
    // The old folders' numbers are gone with their rows: the node grows afresh on its next click.
    if (hasSelection_ && currentVolume_ == label) {
        CDListView1_->clear();
        currentVolume_ = *rescanned;
        listedNames_.clear();
    }
    QTreeWidgetItem* node = VolumeNode(label);
    if (node == nullptr) {
        AppendVolumeNode(*rescanned);
        return;
    }
    node->setExpanded(false);
    qDeleteAll(node->takeChildren());
    node->setData(0, kFolderRole, disc->root);
    if (auto root = store_.FindDiscRoot(*rescanned); root && *root) {
        node->setData(0, kRootRole, (*root)->root);
        node->setData(0, kAddedRole, (*root)->added);
        node->setData(0, kEntriesRole, (*root)->entries);
        node->setData(0, kBytesRole, (*root)->bytes);
    }
    Relabel(node, *rescanned);
}

void frmMain::ShowProperties(QString label)
{
    const std::optional<DiscRecord> disc = DiscToChange(label);
    if (!disc)
        return;
    const std::optional<QString> note = dialogs_.DiscProperties(*disc);
    if (!note || *note == disc->note)
        return;
    if (auto saved = store_.SetNote(label, *note); !saved)
        dialogs_.MessageBox(saved.error(), kCritical);
}

}  // namespace velorin
