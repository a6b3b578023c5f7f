#pragma once
// What the main window's tests share: a catalogue of each test's own in a temporary folder, the
// dialogs recorded, and the window on them, shown and active. A test class derives from it and
// calls Begin() from its init() and End() from its cleanup().

#include "windows/frmMain.h"
#include "RecordingDialogs.h"
#include "catalog/sqlite/SqliteCatalogStore.h"
#include "WindowHelpers.h"

#include <QLocale>
#include <QObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace velorin::testing {

class MainWindowTest : public QObject {
protected:
    // A new catalogue path, nothing open on it yet, no dialog shown and nothing remembered
    // from an earlier test; names listed in an English user's order (case decides last),
    // whatever the locale the tests run under.
    void Begin()
    {
        QSettings().clear();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("Velorin-%1.db").arg(++n_));
        dialogs_ = RecordingDialogs();
    }

    // The window goes before the store it reads.
    void End()
    {
        window_.reset();
        store_.reset();
        QLocale::setDefault(QLocale::system());
    }

    // The store on the catalogue at path_, made on first use.
    SqliteCatalogStore& Store()
    {
        if (!store_)
            store_ = std::make_unique<SqliteCatalogStore>(path_);
        return *store_;
    }

    // A window on the catalogue at path_, shown and active.
    frmMain& Open()
    {
        window_ = std::make_unique<frmMain>(Store(), dialogs_);
        ShowActive(*window_);
        return *window_;
    }

    void Click(QTreeWidgetItem* node) { ClickNode(window_->CDTreeView1(), node); }

    QTemporaryDir dir_;
    QString path_;
    int n_ = 0;
    std::unique_ptr<SqliteCatalogStore> store_;
    RecordingDialogs dialogs_;
    std::unique_ptr<frmMain> window_;
};

}  // namespace velorin::testing
