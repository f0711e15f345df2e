#include "app/TForm1.h"

#include "app/CapturePipeline.h"
#include "app/DailyReporter.h"
#include "app/OfflinePage.h"
#include "app/PopupTurns.h"
#include "app/Program.h"
#include "app/SiteAddress.h"
#include "app/SkinManager.h"
#include "app/WatchKeeper.h"
#include "core/Handlers.h"
#include "core/PageAddress.h"
#include "core/PumpDelay.h"
#include "history/HistoryStore.h"
#include "history/HistoryWindow.h"
#include "monitor/CaptureFrame.h"
#include "monitor/MonitorControls.h"
#include "monitor/MonitoringCycle.h"
#include "monitor/WatchFleet.h"
#include "monitor/WatchRunner.h"
#include "notify/Notifier.h"
#include "notify/NotifyPanel.h"
#include "popup/TForm2.h"
#include "settings/SettingsWindow.h"
#include "widgets/WindowFont.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWindowStateChangeEvent>

namespace korvane {

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(544, 586);
    move(336, 134);
    setFont(windowFont());
    // The product site's pages never share the monitor pane's profile, where the user's logins live.
    WebBrowser2->useSeparateProfile();
    WebBrowser3->useSeparateProfile();
    // The monitor pane keeps the engine's error pages: a snapshot of a failing page must show the failure.
    showOfflinePageOnFailure(*WebBrowser2);
    showOfflinePageOnFailure(*WebBrowser3);
    // Days in the tray or on the monitor tab need no renderer for the product site's pages.
    WebBrowser2->setDiscardedWhileHidden(true);
    WebBrowser3->setDiscardedWhileHidden(true);

    sSkinManager1 = new SkinManager(this);

    Timer1 = new QTimer(this);
    Timer1->setInterval(20000);
    Timer2 = new QTimer(this);
    Timer2->setInterval(1);
    // The first tick fits the monitor browser into the capture frame; CaptureFrame arms it again whenever
    // the fitting has work.
    Timer2->setSingleShot(true);
    Timer2->start();

    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(QStringLiteral("显示程序"));
    N2 = PopupMenu1->addAction(QStringLiteral("访问官方"));
    N3 = PopupMenu1->addAction(QStringLiteral("退出程序"));
    connect(N1, &QAction::triggered, this, guarded([this] { N1Click(); }));
    connect(N2, &QAction::triggered, this, guarded([this] { N2Click(); }));
    connect(N3, &QAction::triggered, this, guarded([this] { N3Click(); }));

    Tray = new TrayIcon(this);
    connect(Tray, &TrayIcon::notified, this, [this](TrayIcon::Notification notification) {
        runHandler([this, notification] { TrayIconMessage(notification); });
    });
    openInBrowser = [](const QUrl& address) { QDesktopServices::openUrl(address); };

    Monitor = std::make_unique<MonitorControls>(*this, monitorWidgets(), State, *Timer1);
    Watches = new WatchKeeper(*this);
    launcherPath = QCoreApplication::applicationDirPath() + QStringLiteral("/korvane-launcher");
    Frame = std::make_unique<CaptureFrame>(monitorWidgets(), *Timer2);
    Image1->installEventFilter(this);

    runHandler([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    runHandler([this] { FormDestroy(); });
}

void TForm1::attachCapturePath(TForm2& popup, HistoryStore* history, Notifier* notifier, SecretStore* secrets)
{
    History = history;
    Alerts = notifier;
    Secrets = secrets;
    Turns = new PopupTurns(this);
    Pipeline = std::make_unique<CapturePipeline>(popup, history, notifier, *Turns);
    Cycle = std::make_unique<MonitoringCycle>(monitorWidgets(), State, *Timer1, *Pipeline);
    Fleet = std::make_unique<WatchFleet>([this, &popup, history, notifier](const WatchId& watch) {
        return std::make_unique<CapturePipeline>(popup, history, notifier, *Turns, watch);
    });
    // The history's rows name their snapshots where a rename has moved them.
    if (history)
        connect(Fleet.get(), &WatchFleet::snapshotsMoved, history, &HistoryStore::snapshotsMoved);
    if (history && notifier)
        Reports = std::make_unique<DailyReporter>(*history, *notifier, [this] { return reportedWatches(); });
    connect(&popup, &TForm2::pictureClicked, this, guarded([this] { OpenHistory(); }));
}

QList<DailyReporter::WatchPage> TForm1::reportedWatches() const
{
    QList<DailyReporter::WatchPage> watches;
    if (const QString page = History->latestMainPage(); !page.isEmpty())
        watches.append({WatchId::mainTab(), page});
    for (int i = 0; i < Fleet->count(); ++i) {
        const BackgroundWatch& watch = Fleet->at(i).watch();
        watches.append({watch.identity(), pageWithoutLogin(watch.watch.address.toString())});
    }
    return watches;
}

MonitorWidgets TForm1::monitorWidgets()
{
    MonitorWidgets widgets;
    widgets.Edit3 = Edit3;
    widgets.Button1 = Button1;
    widgets.Edit1 = Edit1;
    widgets.Edit2 = Edit2;
    widgets.Button4 = Button4;
    widgets.Button5 = Button5;
    widgets.edt1 = edt1;
    widgets.edt2 = edt2;
    widgets.Button2 = Button2;
    widgets.Button3 = Button3;
    widgets.Panel1 = Panel1;
    widgets.WebBrowser1 = WebBrowser1;
    widgets.Image1 = Image1;
    return widgets;
}

void TForm1::OpenHistory()
{
    if (!History)
        return;
    if (!HistoryView) {
        HistoryView = new HistoryWindow(*History, this);
        connect(HistoryView, &HistoryWindow::settingsRequested, this, guarded([this] { OpenSettings(); }));
        // 收入监视 in it follows the monitor pane from page to page while it is open.
        connect(WebBrowser1, &QWebEngineView::urlChanged, HistoryView, [this](const QUrl& url) {
            runHandler([this, url] { HistoryView->followPage(pageWithoutLogin(url.toString())); });
        });
        // The alerts' own troubles (a queue that cannot be written, a channel that refuses for good) show
        // in the history's banner.
        if (Alerts) {
            HistoryView->setAlertProblem(Alerts->problem());
            connect(Alerts, &Notifier::problemChanged, HistoryView, &HistoryWindow::setAlertProblem);
        }
        // So do the background watches' troubles, each on its own line; its choice of watch follows them as
        // they are added, renamed and removed.
        if (Fleet) {
            const auto showWatches = [this] {
                QList<HistoryWindow::KnownWatch> watches;
                for (int i = 0; i < Fleet->count(); ++i) {
                    const BackgroundWatch& watch = Fleet->at(i).watch();
                    watches.append({watch.id, watch.name, pageWithoutLogin(watch.watch.address.toString())});
                }
                HistoryView->setWatches(watches);
                HistoryView->setWatchProblem(Fleet->problems());
            };
            showWatches();
            connect(Fleet.get(), &WatchFleet::changed, HistoryView, guarded(showWatches));
        }
    }
    // The history keeps pages without their login.
    HistoryView->showPage(pageWithoutLogin(WebBrowser1->url().toString()));
}

void TForm1::OpenSettings()
{
    if (!SettingsView) {
        WatchListPanel* watches = Fleet ? new WatchListPanel(*Fleet, [this] { return mainWatch(); }) : nullptr;
        SettingsView = new SettingsWindow(
            launcherPath, Alerts && Secrets ? new NotifyPanel(*Alerts, *Secrets) : nullptr, watches, this);
        // Whether there is a running watch to add follows the main tab.
        if (watches) {
            connect(Monitor.get(), &MonitorControls::monitoringStarted, watches, &WatchListPanel::showWatches);
            connect(Monitor.get(), &MonitorControls::watchEnded, watches, &WatchListPanel::showWatches);
        }
    }
    SettingsView->showWindow();
}

std::optional<WatchListPanel::MainWatch> TForm1::mainWatch() const
{
    if (!Timer1->isActive())
        return std::nullopt;
    const std::optional<Watch> watch = Watches->currentWatch();
    if (!watch)
        return std::nullopt;
    // A page without a title of its own shows its address as its title: it is named after its host.
    const QString title = WebBrowser1->title();
    const bool ownTitle = !title.isEmpty() && !watch->address.toString().contains(title);
    return WatchListPanel::MainWatch{*watch, ownTitle ? title : QString()};
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        runHandler([this] { OpenHistory(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::FormCreate()
{
    sSkinManager1->setSaturation(100);
    sSkinManager1->setHueOffset(360);
    WebBrowser3->navigate(QUrl(newsPageAddress()));
    PumpDelay(1000);
    WebBrowser2->navigate(QUrl(infoPageAddress()));
}

void TForm1::stopAndTerminate()
{
    Timer1->stop();
    requestTerminate();
}

void TForm1::FormClose()
{
    stopAndTerminate();
}

void TForm1::FormDestroy()
{
    stopAndTerminate();
}

void TForm1::N3Click()
{
    stopAndTerminate();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    runHandler([this] { FormClose(); });
    // The window stays on screen until the event loop ends; it is destroyed after that.
    event->ignore();
}

void TForm1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange)
        runHandler([this, event] { SystemCommandMessage(static_cast<QWindowStateChangeEvent&>(*event)); });
    else
        QWidget::changeEvent(event);
}

// On X11 the window manager minimises the window itself, from the title bar or the window menu; the
// window's change to the minimised state is the minimise command.
void TForm1::SystemCommandMessage(QWindowStateChangeEvent& event)
{
    const bool minimised = isMinimized() && !(event.oldState() & Qt::WindowMinimized);
    // Without a notification area a hidden window could never be brought back: it stays minimised.
    if (!minimised || !QSystemTrayIcon::isSystemTrayAvailable()) {
        QWidget::changeEvent(&event);
        return;
    }
    // The window goes away minimised and comes back through showNormal(); leaving the minimised state
    // now would restore it on screen first.
    hide();
    Tray->showIcon();
}

void TForm1::TrayIconMessage(TrayIcon::Notification notification)
{
    const QPoint cursor = QCursor::pos();
    switch (notification) {
    case TrayIcon::Notification::LeftButtonUp:
        // A release reported after the icon went away would hide the window with no icon to bring it back.
        if (!Tray->isVisible())
            return;
        if (isVisible()) {
            hide();
        } else {
            showNormal();
            raiseOpenBoxes();
        }
        Tray->hide();
        break;
    case TrayIcon::Notification::RightButtonUp:
        PopupMenu1->popup(cursor);
        break;
    case TrayIcon::Notification::Other:
        break;
    }
}

void TForm1::N1Click()
{
    showNormal();
    raiseOpenBoxes();
    Tray->hide();
}

// A box still open waits for its answer above the window that comes back: one that was open when the
// window went to the tray went with it, minimised by the window manager; one opened meanwhile may lie
// anywhere. The box in charge takes the focus; none is answered.
void TForm1::raiseOpenBoxes()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || !qobject_cast<QDialog*>(window))
            continue;
        if (window->isMinimized())
            window->showNormal();
        window->raise();
    }
    if (QWidget* box = QApplication::activeModalWidget())
        box->activateWindow();
}

void TForm1::N2Click()
{
    openInBrowser(QUrl(siteRootAddress()));
}

void TForm1::releaseSharedState()
{
    State.MonitorDocument.clear();
    State.CaptureStamp.clear();
}

} // namespace korvane
