#pragma once
// Driving and reading the windows' trees and lists as a user would see them: a window shown and
// active, a click on a node, the texts of rows.

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QWidget>

namespace velorin::testing {

// Shows `window` and makes it the active one, as the keyboard and the menus need it.
inline void ShowActive(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window))
        qWarning("the window did not become active");
}

// A left click in the middle of `node`, which must be visible.
inline void ClickNode(QTreeWidget* tree, QTreeWidgetItem* node)
{
    const QRect rect = tree->visualItemRect(node);
    QVERIFY2(rect.isValid(), "the node is not visible");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// The texts of one column of the top-level rows, in the order shown.
inline QStringList TopLevelTexts(const QTreeWidget* tree, int column = 0)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(column);
    return texts;
}

inline QStringList ChildTexts(const QTreeWidgetItem* node)
{
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i)
        texts << node->child(i)->text(0);
    return texts;
}

// The child of `node` showing `text`, or none.
inline QTreeWidgetItem* Child(QTreeWidgetItem* node, const QString& text)
{
    for (int i = 0; i < node->childCount(); ++i) {
        if (node->child(i)->text(0) == text)
            return node->child(i);
    }
    return nullptr;
}

}  // namespace velorin::testing
