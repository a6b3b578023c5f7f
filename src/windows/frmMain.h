#pragma once
// The main window: the tree of catalogued discs and their folders (CDTreeView1), the list of
// one folder's entries (CDListView1) and the menus that lead to every other window. It holds
// CurrentVolume, the disc of the node clicked last. The store and the dialogs belong to the
// caller and must outlive the window; tree nodes and list items belong to their controls.

#include "catalog/CatalogStore.h"
#include "catalog/NameOrder.h"
#include "windows/Dialogs.h"
#include "windows/MainCommands.h"
#include "catalog/SearchHit.h"

#include <QIcon>
#include <QMainWindow>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace velorin {

class CatalogWatch;
class DuplicatesWindow;
class FindWindow;

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    // Lays the window out and loads it: caption, an empty CurrentVolume, one root per disc.
    frmMain(CatalogStore& store, Dialogs& dialogs, QWidget* parent = nullptr);
    // Keeps the list's column widths for the next start.
    ~frmMain() override;

    void SetCommands(MainCommands commands);

    // A disc root after the roots already there, exactly like the ones made at start.
    void AppendVolumeNode(const QString& label);

    // The label of the disc of the node clicked last; empty until a node is clicked.
    const QString& CurrentVolume() const { return currentVolume_; }
    // True once any node has been clicked: a disc without a label has an empty CurrentVolume
    // but can still be the selected one.
    bool HasSelection() const { return hasSelection_; }

    QTreeWidget* CDTreeView1() const { return CDTreeView1_; }
    QTreeWidget* CDListView1() const { return CDListView1_; }

    // The catalogue path of a node: the texts from its root down to it, joined by "\".
    static QString FullPath(const QTreeWidgetItem* node);
    // What every node carries besides its text, so that nothing is read back from texts
    // (two folders may show the same name; a label may hold "\").
    static constexpr int kFolderRole = Qt::UserRole;      // the folder's number in the catalogue
    static constexpr int kLabelRole = Qt::UserRole + 1;  // the label of its disc
    // With the label, which disc: numbers are reused once their rows are gone, so a node is
    // checked against the catalogue before it lists anything (see CatalogStore::DiscRoot).
    static constexpr int kRootRole = Qt::UserRole + 2;   // the number of its disc's root
    static constexpr int kAddedRole = Qt::UserRole + 3;  // when its disc was added, as stored
    static constexpr int kEntriesRole = Qt::UserRole + 4;  // its disc's entries
    static constexpr int kBytesRole = Qt::UserRole + 5;    // its disc's bytes
    // List items carry their entry's number in kFolderRole too.

    // The Find window (Action > Find…), made on first use; it belongs to this window.
    FindWindow* Finder();
    // Opens the disc's tree down to the entry's folder, lists that folder, selects the entry
    // and brings this window forward. False when the catalogue no longer holds the way there.
    bool ShowEntry(const SearchHit& hit);

    // Reads the tree again from the catalogue, as another program left it: the folders that
    // were open, the highlighted node and the listed folder come back where they still exist.
    // The window does it by itself when the catalogue changes (CatalogWatch).
    void ReloadTree();

    // The add window with the image or folder at `path` already chosen, as when it is
    // dropped on this window or named on the command line.
    void AddSource(const QString& path);

public slots:
    // Lists the node's entries, grows it by one level the first time, flips it open or
    // closed and makes its disc the current one.
    void CDTreeView1_NodeClick(QTreeWidgetItem* node);

    // File > Open Catalogue…: asks where, and hands it to the command that opens it.
    void mnuOpenCatalogue_Click();
    void mnuSave_Click();
    void mnuAddCDDVD_Click();
    void mnuAbout_Click();
    void mnuFind_Click();
    void mnuFindDuplicates_Click();
    void mnuExit_Click();

    // Managing discs: the Action menu's items act on the disc highlighted in the tree, the
    // disc menu's (a right click on a disc's root) on that disc. The label is taken by value: the commands
    // change CurrentVolume, which a caller may have passed.
    void mnuRenameDisc_Click();
    void mnuDeleteDisc_Click();
    void mnuRescanDisc_Click();
    void mnuVerifyDisc_Click();
    void mnuProperties_Click();
    void RenameDisc(QString label);
    // The disc `label` for a command on it; nothing, said in a message box, when it cannot be
    // read or is gone.
    std::optional<DiscRecord> DiscToChange(const QString& label);
    void DeleteDisc(QString label);
    void RescanDisc(QString label);
    void VerifyDisc(QString label);
    void ShowProperties(QString label);
    // The root node of the disc `label`, if the tree has it.
    QTreeWidgetItem* VolumeNode(const QString& label) const;
    // The disc menu for the root `node` (nothing for any other node), shown at `globalPos`.
    QMenu* ShowDiscMenu(QTreeWidgetItem* node, const QPoint& globalPos);

    // The list's folder `item` opened as a click on its node would open it; nothing for a file.
    void OpenListedFolder(QTreeWidgetItem* item);
    // Lists the folder above the one listed, with the folder left selected in the list.
    void GoToParentFolder();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    // The keys that have no menu item: going up, renaming or deleting the selected disc, reloading.
    void BuildKeys();
    void frmMain_Load();
    void LoadVolumes();
    // Every disc's root, read for the tree; nothing, said in a message box, when the catalogue
    // cannot be read.
    std::optional<std::vector<CatalogStore::DiscRoot>> ReadVolumes();
    void ShowVolumes(const std::vector<CatalogStore::DiscRoot>& discs);
    QTreeWidgetItem* NewVolumeNode(const CatalogStore::DiscRoot& disc) const;
    // A node for the folder `entry` below `parent`, of the same disc.
    QTreeWidgetItem* NewFolderNode(const CatalogEntry& entry, const QTreeWidgetItem* parent) const;
    static CatalogStore::DiscRoot DiscOf(const QTreeWidgetItem* node);
    // What a click does: lists the node's folder, grows it the first time and, with
    // `toggle`, opens or closes it. A node whose disc is no longer the one it was made for
    // lists nothing: the tree is read again and the same place, if it is still there, is
    // shown instead. False when `node` is gone with the old tree.
    bool ShowFolder(QTreeWidgetItem* node, bool toggle, bool checked = false);
    // Adds the folder nodes below `node`, as its first click does, without listing it.
    void Grow(QTreeWidgetItem* node);
    // The texts from the root down to `node`, and back: the node showing them, grown on the way.
    static QStringList NamesOf(const QTreeWidgetItem* node);
    QTreeWidgetItem* NodeAt(const QStringList& names);
    // Opens the way to the hit's folder and lists it; nothing when the way is not in the
    // tree, and no value when the tree was read again on the way.
    std::optional<bool> TryShowEntry(const SearchHit& hit);
    // A folder's node or list item: the folder picture, or for a folder that could not be
    // read when its disc was added, a marked one with the reason as its tooltip.
    void DecorateFolder(QTreeWidgetItem* item, const CatalogEntry& entry) const;
    void BuildDiscMenu(QMenu* mnuAction);
    // The label of the disc of the node highlighted in the tree; nothing, said in a message
    // box, when none is.
    std::optional<QString> HighlightedDisc();
    // The label of the disc whose root is highlighted in the tree; nothing for any other node.
    std::optional<QString> HighlightedRoot() const;
    // The node whose folder the list shows, or none when the tree was read again without it.
    QTreeWidgetItem* ListedNode() const;
    // A disc's root after its label changed: the new label on it and every node below, and
    // moved to its place in label order, its opened folders still open.
    void Relabel(QTreeWidgetItem* node, const QString& label);
    // The list's font: a narrow face, at the window font's size or the largest size below it
    // at which the column headers and a 13-digit size fit the columns.
    QFont ListFont(const int (&widths)[4]) const;
    // Wide enough for a date and the column's header in the list's font.
    int DateColumnWidth() const;

    CatalogStore& store_;
    Dialogs& dialogs_;
    MainCommands commands_;

    // imgList1: 1 disc, 2 file, 3 folder.
    std::array<QIcon, 4> imgList1_;
    QIcon unreadableFolder_;
    const QIcon& Picture(int index) const { return imgList1_[index - 1]; }

    QTreeWidget* CDTreeView1_ = nullptr;
    QTreeWidget* CDListView1_ = nullptr;
    // The order of the discs in the tree and of a folder's entries in the tree and the list;
    // a disc moved after a rename stands where the next start would put it.
    NameOrder names_;

    FindWindow* finder_ = nullptr;  // a child window: goes with this one
    DuplicatesWindow* duplicates_ = nullptr;  // the same, made on first use

    QString currentVolume_;
    bool hasSelection_ = false;
    QMenu* mnuDisc_ = nullptr;
    QString discMenuLabel_;  // the disc the disc menu was opened on
    QStringList listedNames_;  // the node whose folder the list shows, by NamesOf
    qint64 listedFolder_ = 0;  // and its folder's number, which tells apart nodes shown alike
    CatalogWatch* watch_ = nullptr;
};

}  // namespace velorin
