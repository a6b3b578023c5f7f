/*
 * Builds the Find Duplicates window and fills its tree from the store's duplicate groups, each
 * group's file items nested under a heading item. Search asks the store for groups under the rule
 * and disc chosen and adds at most kLimit of them. Activating a file item rebuilds its chain of
 * folders from the disc's root, one store lookup per folder, and emits EntryChosen. SetDiscs
 * refreshes the disc list while trying to keep the current choice.
 */
#include "windows/DuplicatesWindow.h"

#include "catalog/CatalogStore.h"
#include "catalog/TextForms.h"
#include "Pictures.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

namespace velorin {
namespace {

// Column order of the tree; Search and Open both index items by it.
enum Column { kName, kFolder, kSize };
// A file's item carries its number and its disc; a group's carries neither.
constexpr int kIdRole = Qt::UserRole;
// Roles sit on the Name column of file items only, so Open can rebuild the hit without keeping the
// groups.
constexpr int kLabelRole = Qt::UserRole + 1;
constexpr int kFolderPathRole = Qt::UserRole + 2;

}  // namespace

DuplicatesWindow::DuplicatesWindow(CatalogStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store)
{
    setObjectName(QStringLiteral("DuplicatesWindow"));
    setWindowTitle(tr("Find Duplicates"));
    setWindowIcon(pictures::ProgramIcon());

    rule_ = new QComboBox(this);
    rule_->setObjectName(QStringLiteral("rule"));
    rule_->addItem(tr("Same name and size"));
    rule_->addItem(tr("Same checksum"));
    disc_ = new QComboBox(this);
    disc_->setObjectName(QStringLiteral("disc"));
    disc_->addItem(tr("All discs"));
    search_ = new QPushButton(tr("&Search"), this);
    search_->setObjectName(QStringLiteral("search"));
    groups_ = new QTreeWidget(this);
    groups_->setObjectName(QStringLiteral("groups"));
    groups_->setAccessibleName(tr("Groups of files that are the same"));
    groups_->setColumnCount(3);
    groups_->setHeaderLabels({tr("Name"), tr("Folder"), tr("Size")});
    groups_->setUniformRowHeights(true);
    groups_->setAllColumnsShowFocus(true);
    groups_->setColumnWidth(kName, 240);
    groups_->setColumnWidth(kFolder, 300);
    groups_->headerItem()->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("count"));

    auto* layout = new QGridLayout(this);
    auto* by = new QLabel(tr("&By:"), this);
    by->setBuddy(rule_);
    auto* on = new QLabel(tr("&On:"), this);
    on->setBuddy(disc_);
    layout->addWidget(by, 0, 0);
    layout->addWidget(rule_, 0, 1);
    layout->addWidget(on, 0, 2);
    layout->addWidget(disc_, 0, 3);
    layout->addWidget(search_, 0, 4);
    layout->addWidget(groups_, 1, 0, 1, 5);
    layout->addWidget(count_, 2, 0, 1, 5);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(3, 1);
    resize(720, 440);

    connect(search_, &QPushButton::clicked, this, &DuplicatesWindow::Search);
    connect(groups_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { Open(item); });
}

void DuplicatesWindow::SetDiscs(const QStringList& labels)
{
    // A null string means "All discs" was chosen. If the chosen disc is not offered any more,
    // findData gives -1 and std::max falls back to "All discs".
    const QString chosen = disc_->currentIndex() > 0 ? disc_->currentText() : QString();
    // Index 0, "All discs", is kept, and every disc item after it is removed.
    while (disc_->count() > 1)
        disc_->removeItem(1);
    for (const QString& label : labels)
        disc_->addItem(label.isEmpty() ? tr("(no label)") : PrintableText(label), label);
    if (!chosen.isNull())
        disc_->setCurrentIndex(std::max(0, disc_->findData(chosen)));
}

void DuplicatesWindow::Search()
{
    groups_->clear();
    DuplicateQuery query;
    // Index 1 is "Same checksum" because of the order the constructor adds the two rules in.
    query.rule = rule_->currentIndex() == 1 ? DuplicateQuery::Rule::kChecksum : DuplicateQuery::Rule::kNameSize;
    if (disc_->currentIndex() > 0)
        query.disc = disc_->currentData().toString();
    int listed = 0;
    qint64 wasted = 0;
    bool more = false;
    // The callback answers false when it is handed one group past kLimit. That sets `more`, so the
    // count can say the list was cut.
    auto found = store_.FindDuplicates(query, [&](const DuplicateGroup& group) {
        if (listed == kLimit) {
            more = true;
            return false;
        }
        auto* head = new QTreeWidgetItem(groups_);
        head->setText(kName, tr("%1 files, %2 wasted")
                                 .arg(group.files.size())
                                 .arg(ReadableSize(group.Wasted())));
        // A group found by name and size has an empty checksum, so its Folder cell shows the
        // shared name instead.
        head->setText(kFolder, group.checksum.isEmpty() ? group.files.front().Name
                                                         : QString::fromLatin1(group.checksum.toHex()));
        head->setText(kSize, ReadableSize(group.size));
        head->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
        for (const CatalogEntry& file : group.files) {
            auto* item = new QTreeWidgetItem(head);
            item->setText(kName, PrintableText(file.Name));
            item->setText(kFolder, PrintableText(file.Parent));
            item->setText(kSize, ReadableSize(file.Velicina));
            item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
            item->setData(kName, kIdRole, file.Id);
            item->setData(kName, kLabelRole, file.Volume);
            item->setData(kName, kFolderPathRole, file.Parent);
        }
        head->setExpanded(true);
        ++listed;
        wasted += group.Wasted();
        return true;
    });
    // On failure the count shows the store's error, and any groups already added stay listed.
    if (!found) {
        count_->setText(found.error());
        return;
    }
    count_->setText(listed == 0 ? tr("No files are the same.")
                    : more      ? tr("The %1 groups that waste the most are shown: %2.").arg(listed).arg(ReadableSize(wasted))
                                : tr("%1 groups waste %2.").arg(listed).arg(ReadableSize(wasted)));
}

void DuplicatesWindow::Open(QTreeWidgetItem* item)
{
    // Group heading items have no parent, and activating one does nothing.
    if (item == nullptr || item->parent() == nullptr)
        return;
    // The folders from the disc's root down, as the main window follows them: looked up only
    // for the file opened.
    SearchHit hit;
    hit.label = item->data(kName, kLabelRole).toString();
    hit.folderPath = item->data(kName, kFolderPathRole).toString();
    hit.entry.Id = item->data(kName, kIdRole).toLongLong();
    // The item text is the PrintableText form of the name, not the raw name.
    hit.entry.Name = item->text(kName);
    hit.entry.Type = kFileType;
    auto root = store_.FindDiscRoot(hit.label);
    // A lookup that fails, or a disc that is no longer catalogued, ends quietly without emitting.
    if (!root || !*root)
        return;
    hit.folders.push_back((*root)->root);
    // The folder path starts with the label. For example, label "Photos" with path
    // "Photos\2019\Summer" leaves "\2019\Summer", and the loop then looks up "Photos\2019" and
    // then "Photos\2019\Summer".
    const QString below = hit.folderPath.mid(hit.label.size());
    QString path = hit.label;
    for (const QString& name : below.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('\\') + name;
        auto folder = store_.FindFolder(path);
        if (!folder || !*folder)
            return;
        hit.folders.push_back(**folder);
    }
    emit EntryChosen(hit);
}

}  // namespace velorin
