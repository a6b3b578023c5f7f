#include "windows/MainSession.h"

#include "catalog/CatalogPlace.h"
#include "windows/MainCommands.h"
#include "windows/SaveCommand.h"
#include "windows/VerifyWindow.h"
#include "windows/frmADD.h"
#include "windows/frmAbout.h"
#include "windows/frmMain.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace velorin {

QString MainSession::StartLocation(const QString& named)
{
    if (!named.isEmpty())
        return named;
    const QString remembered = QSettings().value(kLocationKey).toString();
    return remembered.isEmpty() ? DefaultCataloguePath() : remembered;
}

MainSession::MainSession(const QString& location, Dialogs& dialogs)
    : dialogs_(dialogs), store_(CatalogStoreAt(location))
{
    MakeWindow();
}

MainSession::~MainSession()
{
    // The window goes before the store it reads.
    delete window_.data();
}

void MainSession::MakeWindow()
{
    save_ = std::make_unique<SaveCommand>(*store_, dialogs_);
    window_ = new frmMain(*store_, dialogs_);
    frmMain& window = *window_;
    CatalogStore& store = *store_;
    MainCommands commands;
    commands.save = [this, &window] { save_->Run(window.CurrentVolume(), window.HasSelection(), &window); };
    const auto addDisc = [this, &store, &window](const QString& source) {
        ShowAddDisc(fileSystem_, store, dialogs_, [&window](const QString& label) { window.AppendVolumeNode(label); },
                    &window, source);
    };
    commands.addDisc = [addDisc] { addDisc(QString()); };
    commands.addSource = addDisc;
    commands.about = [&window] { ShowAbout(&window); };
    commands.rescanDisc = [this, &store, &window](const QString& label) {
        return ShowRescanDisc(fileSystem_, store, dialogs_, label, &window);
    };
    commands.verifyDisc = [this, &store, &window](const QString& label) {
        ShowVerifyDisc(fileSystem_, store, label, &window);
    };
    commands.openCatalogue = [this](const QString& location) { OpenCatalogue(location); };
    window.SetCommands(std::move(commands));
}

bool MainSession::OpenCatalogue(const QString& location)
{
    const QString shown = IsServerLocation(location) ? location : QDir::toNativeSeparators(location);
    const auto refuse = [&](const QString& why) {
        dialogs_.MessageBox(tr("The catalogue \"%1\" cannot be opened; the one open stays open.").arg(shown), kCritical,
                            why);
        return false;
    };
    // A file must be there: a mistyped name would otherwise open as an empty catalogue.
    if (!IsServerLocation(location) && !QFileInfo(location).isFile())
        return refuse(QFileInfo::exists(location) ? tr("It is not a file.") : tr("There is no such file."));
    std::shared_ptr<CatalogStore> store = CatalogStoreAt(location);
    // As the window opens one at start: an older catalogue is carried over now, one that may
    // only be read is read as it is.
    if (auto writable = store->OpenForWriting(false); !writable) {
        if (auto readable = store->Open(); !readable)
            return refuse(readable.error());
        if (!store->Exists())
            return refuse(writable.error());
    }

    // The old window goes once the menu command that led here has returned, and its store
    // only after it.
    frmMain* old = window_.data();
    const QRect geometry = old->geometry();
    connect(old, &QObject::destroyed, old, [oldStore = store_] {});
    store_ = std::move(store);
    MakeWindow();
    window_->setGeometry(geometry);
    window_->show();
    window_->activateWindow();
    old->hide();
    old->deleteLater();
    QSettings().setValue(kLocationKey, location);
    return true;
}

}  // namespace velorin
