#include "windows/frmSave.h"

#include "catalog/CatalogStore.h"
#include "report/WriteReport.h"
#include "windows/Dialogs.h"
#include "windows/DiscNames.h"
#include "windows/KonstantePromjenjive.h"
#include "windows/WindowLayout.h"
#include "windows/WindowReportProgress.h"

#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>

namespace velorin {
namespace {

}  // namespace

frmSave::frmSave(CatalogStore& store, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      store_(store),
      dialogs_(dialogs)
{
    setObjectName(QStringLiteral("frmSave"));
    setWindowTitle(kProgramTitle);
    setFont(WindowFont());
    setFixedSize(Px(3855), Px(975));

    Label1 = new QLabel(QStringLiteral("Saving in progress..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // A font wider than Tahoma would cut the caption short; the label grows to fit it.
    Label1->setGeometry(Px(120), Px(120), std::max(Px(1575), Label1->sizeHint().width()), Px(255));

    prgBar1 = new QProgressBar(this);
    prgBar1->setObjectName(QStringLiteral("prgBar1"));
    prgBar1->setGeometry(Px(120), Px(480), Px(3615), Px(375));
    bar_ = std::make_unique<WindowProgressBar>(prgBar1);

    pokreniFju = new QTimer(this);
    pokreniFju->setObjectName(QStringLiteral("pokreniFju"));
    pokreniFju->setInterval(kStartDelayMs);
    connect(pokreniFju, &QTimer::timeout, this, &frmSave::pokreniFju_Timer);
}

frmSave::~frmSave() = default;

void frmSave::reject() {}

void frmSave::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show is the system restoring the window, not a new showing.
    if (event->spontaneous())
        return;
    started_ = false;
    pokreniFju->start();
}

void frmSave::pokreniFju_Timer()
{
    // The timer keeps running while the export lets events through, and while a failure is
    // being shown; only its first tick of a showing exports.
    if (started_)
        return;
    started_ = true;

    // Asked about it and given a file name, the disc may have gone meanwhile: nothing is
    // written for a disc that is not there.
    // (A catalogue that is not there at all is the report's to say, naming the file.)
    auto disc = store_.FindDisc(KonstantePromjenjive::ExportVolume);
    if (!disc || (!*disc && store_.Exists())) {
        dialogs_.MessageBox(disc ? NoLongerCatalogued(KonstantePromjenjive::ExportVolume) : disc.error(), kCritical);
    } else {
        WindowReportProgress progress(*bar_);
        const auto written = WriteReport(store_, KonstantePromjenjive::ExportVolume,
                                         KonstantePromjenjive::ExportFile, progress);
        if (!written)
            dialogs_.MessageBox(written.error(), kCritical);
    }
    pokreniFju->stop();
    done(QDialog::Accepted);
}

}  // namespace velorin
