#pragma once

#include "app/DailyReporter.h"
#include "app/TrayIcon.h"
#include "monitor/MonitorState.h"
#include "monitor/MonitorWidgets.h"
#include "monitor/WatchListPanel.h"
#include "ui_TForm1.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <memory>

class QAction;
class QMenu;
class QTimer;
class QUrl;
class QWindowStateChangeEvent;

namespace korvane {

class CaptureFrame;
class CapturePipeline;
class HistoryStore;
class HistoryWindow;
class MonitorControls;
class MonitoringCycle;
class Notifier;
class PopupTurns;
class SecretStore;
class SettingsWindow;
class SkinManager;
class TForm2;
class WatchFleet;
class WatchKeeper;

// The main window: the welcome tab, the income monitor tab and the site information tab, the two
// timers, the tray icon and the tray menu. The designer's widgets are members under their designer names.
class TForm1 : public QWidget, public Ui_TForm1
{
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Builds the path of the monitor pane's captures: the monitoring cycle, and the pipeline that records
    // each capture in the history, sends the alerting ones to the user's phone and team through the
    // notifier, and shows them in the capture popup. The popup is created after this window, so the cycle
    // exists from then on. Without a history no figures are read and every capture alerts; given a
    // notifier and its secrets, 设置 also shows the channels' options.
    void attachCapturePath(TForm2& popup, HistoryStore* history = nullptr, Notifier* notifier = nullptr,
                           SecretStore* secrets = nullptr);

    // Lets go of what the monitor keeps between handlers; runs when the event loop has ended.
    void releaseSharedState();

    // The widgets of the income monitor tab that the monitor classes are handed.
    MonitorWidgets monitorWidgets();

    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    SkinManager* sSkinManager1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;
    TrayIcon* Tray = nullptr;
    // Opens an address in the user's default browser; tests put a recorder in its place.
    std::function<void(const QUrl&)> openInBrowser;

    MonitorState State;
    // The monitor controls' handlers; declared after State, so none outlives the state it writes.
    std::unique_ptr<MonitorControls> Monitor;
    // The capture history, when one was attached; it outlives this window.
    HistoryStore* History = nullptr;
    // Sends the alerts elsewhere, with the secrets it uses, when attached; both outlive this window.
    Notifier* Alerts = nullptr;
    SecretStore* Secrets = nullptr;
    // The capture popup's turns between the main tab's captures and the background watches'.
    PopupTurns* Turns = nullptr;
    // What becomes of the monitor pane's captures, and Timer1's handler, the monitoring cycle that takes
    // them; the cycle goes first.
    std::unique_ptr<CapturePipeline> Pipeline;
    std::unique_ptr<MonitoringCycle> Cycle;
    // The pages watched beside the monitor pane's, each on a hidden pane with a pipeline of its own.
    std::unique_ptr<WatchFleet> Fleet;
    // 每日汇报 of the main tab's watch and the background watches, given a history and a notifier.
    std::unique_ptr<DailyReporter> Reports;
    // Sizing and placing the capture frame Panel1, and fitting the monitor browser into it.
    std::unique_ptr<CaptureFrame> Frame;
    // 收入历史, built the first time it is opened.
    HistoryWindow* HistoryView = nullptr;
    // 设置, opened from 收入历史, built the first time it is opened.
    SettingsWindow* SettingsView = nullptr;
    // Keeps the running watch for the next start, when the user wants it.
    WatchKeeper* Watches = nullptr;
    // What the login entry starts: the launcher beside the program, as the menu's entry does.
    QString launcherPath;

    void FormCreate();
    void FormClose();
    void FormDestroy();
    void N3Click();
    void SystemCommandMessage(QWindowStateChangeEvent& event);
    void TrayIconMessage(TrayIcon::Notification notification);
    void N1Click();
    void N2Click();
    // Shows the history of the monitor pane's page; opened from the popup's picture and the preview.
    void OpenHistory();
    void OpenSettings();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // A double click on the preview Image1 opens the history.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The watch the monitor pane runs now, to be added to the background watches.
    std::optional<WatchListPanel::MainWatch> mainWatch() const;
    // The watches the daily report tells of: the main tab's latest page, and each background watch.
    QList<DailyReporter::WatchPage> reportedWatches() const;
    void stopAndTerminate();
    void raiseOpenBoxes();
};

} // namespace korvane
