// The tray icon and its menu, worked with the real pointer against the display's window manager and
// tray host; and a display without a tray host, where minimising must not hide the window.

#include "app/Program.h"
#include "app/SiteAddress.h"
#include "app/TForm1.h"
#include "monitor/MonitoringCycle.h"
#include "popup/TForm2.h"
#include "tests/support/EventWait.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowIds.h"
#include "tests/support/X11Tool.h"

#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString MainWindowTitle = QStringLiteral("Korvane v1.0 beta");

void pointer(const QStringList& actions)
{
    x11(QStringLiteral("xdotool"), actions);
}

void pointerTo(const QPoint& at)
{
    pointer({"mousemove", QString::number(at.x()), QString::number(at.y())});
}

void minimise(WId window, const QString& display = {})
{
    x11(QStringLiteral("xdotool"), {"windowminimize", QString::number(window)}, display);
}

// The ICCCM state the window manager keeps for a window: "Normal", "Iconic", or "Withdrawn" once it
// no longer manages the window.
QString wmState(WId window, const QString& display = {})
{
    const QString answer =
        x11(QStringLiteral("xprop"), {"-id", QString::number(window), "WM_STATE"}, display);
    const QRegularExpressionMatch state =
        QRegularExpression(QStringLiteral("window state: (\\w+)")).match(answer);
    return state.hasMatch() ? state.captured(1) : QStringLiteral("Withdrawn");
}

// The X window that Qt shows the tray icon in (a widget of Qt's own on X11); 0 when there is none.
WId trayIconWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0)
            return widget->winId();
    }
    return 0;
}

// Where the tray host put the icon. QSystemTrayIcon::geometry() answers 0,0 on X11, so the X server is
// asked.
QRect trayIconOnScreen()
{
    const QString answer =
        x11(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", QString::number(trayIconWindow())});
    QHash<QString, int> values;
    for (const QString& line : answer.split('\n'))
        values.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

// Whether the tray host that scripts/with-display starts has taken the window into its panel.
bool embeddedInTrayHost(WId window)
{
    const QString id = QStringLiteral("0x%1 ").arg(window, 0, 16);
    const QStringList hosts = x11(QStringLiteral("xdotool"), {"search", "--class", "trayer"}).split('\n');
    return std::any_of(hosts.begin(), hosts.end(), [&](const QString& host) {
        return !host.isEmpty() && x11(QStringLiteral("xwininfo"), {"-tree", "-id", host}).contains(id);
    });
}

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) < 60;
}

// How many pixels of `shown` have one of the colours of the opaque pixels of `icon` and not the panel's.
int pixelsInIconColours(const QImage& shown, const QImage& icon, QRgb panel)
{
    QList<QRgb> colours;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (const QRgb pixel = icon.pixel(x, y); qAlpha(pixel) == 255 && !near(pixel, panel))
                colours << pixel;
    int count = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            count += !near(pixel, panel) &&
                     std::any_of(colours.cbegin(), colours.cend(), [&](QRgb c) { return near(pixel, c); });
        }
    return count;
}

bool hiddenInTray(TForm1& form)
{
    return !form.isVisible() && form.Tray->isVisible() && embeddedInTrayHost(trayIconWindow());
}

// Exposed: by then Qt has also seen the window manager's state for it, so a minimise that follows is
// seen as a change.
bool shownWithoutIcon(TForm1& form)
{
    return form.isVisible() && form.windowHandle()->isExposed() && !form.isMinimized() &&
           wmState(form.winId()) == "Normal" && !form.Tray->isVisible() && trayIconWindow() == 0;
}

// Clicks an item of the open tray menu with the pointer.
void choose(QMenu* menu, QAction* item)
{
    pointerTo(menu->mapToGlobal(menu->actionGeometry(item).center()));
    pointer({"click", "1"});
}

QStringList itemTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

} // namespace

class TestTray : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void theProgramIconIsOnTheWindowAndInTheTray();
    void minimiseHidesToTheTrayAndAClickOnTheIconBringsTheWindowBack();
    void trayMenuOpensAtTheCursorShowsTheWindowAndVisitsTheSite();
    void aBoxOpenDoesNotLockTheWindowInTheTray_data();
    void aBoxOpenDoesNotLockTheWindowInTheTray();
    void monitoringGoesOnWhileHidden();
    void exitFromTheTrayMenuEndsTheProgram();
    void withoutATrayMinimiseLeavesTheWindowMinimised();

private:
    bool minimiseToTray(TForm1& form);
    bool openTrayMenu(TForm1& form);

    HttpServer m_site;
    std::unique_ptr<TForm1> m_form;
    QList<QUrl> m_opened;
};

void TestTray::initTestCase()
{
    QVERIFY2(QSystemTrayIcon::isSystemTrayAvailable(),
             "run on a display with a tray host: scripts/with-display");
    QVERIFY(m_site.listen());
    setSiteHost(m_site.hostAndPort());
    m_form = std::make_unique<TForm1>();
    m_form->openInBrowser = [this](const QUrl& address) { m_opened << address; };
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestTray::init()
{
    m_form->N1Click();
    m_opened.clear();
    QTRY_VERIFY(shownWithoutIcon(*m_form));
}

void TestTray::cleanupTestCase()
{
    m_form.reset();
}

bool TestTray::minimiseToTray(TForm1& form)
{
    minimise(form.winId());
    return waitInEventLoop([&] { return hiddenInTray(form); }, 5000);
}

bool TestTray::openTrayMenu(TForm1& form)
{
    pointerTo(trayIconOnScreen().center());
    pointer({"click", "3"});
    return waitInEventLoop([&] { return form.PopupMenu1->isVisible(); }, 5000);
}

void TestTray::theProgramIconIsOnTheWindowAndInTheTray()
{
    TForm1& form = *m_form;
    // An icon whose files cannot be read is not null, but it has no pixels to give.
    for (const QIcon& icon : {QApplication::windowIcon(), form.windowIcon(), form.Tray->icon()})
        QVERIFY(!icon.pixmap(32).isNull());
    QVERIFY(minimiseToTray(form));

    // What the tray host shows in the icon's slot is read back from the screen: at least half of the
    // icon's square has the colours of the icon's own file, and the panel beside the slot has none of them.
    const QImage icon(QFINDTESTDATA("../resources/icons/korvane-32.png"));
    QVERIFY(!icon.isNull());
    const QRect slot = trayIconOnScreen();
    const int side = qMin(slot.width(), slot.height());
    QVERIFY(side > 8);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRgb panel = screen->grabWindow(0, slot.left() - 3, slot.center().y(), 1, 1).toImage().pixel(0, 0);
    QVERIFY(pixelsInIconColours(icon, icon, panel) * 2 > icon.width() * icon.height());
    int shown = 0;
    QVERIFY2(waitInEventLoop(
                 [&] {
                     const QImage slotPixels =
                         screen->grabWindow(0, slot.x(), slot.y(), slot.width(), slot.height()).toImage();
                     shown = pixelsInIconColours(slotPixels, icon, panel);
                     return shown * 2 >= side * side;
                 },
                 5000),
             qPrintable(QStringLiteral("%1 pixels of the icon's colours in a slot of %2x%3")
                            .arg(shown)
                            .arg(slot.width())
                            .arg(slot.height())));
}

void TestTray::minimiseHidesToTheTrayAndAClickOnTheIconBringsTheWindowBack()
{
    TForm1& form = *m_form;
    QVERIFY(minimiseToTray(form));
    // Hidden, not minimised: the window manager no longer keeps it, so it has no taskbar button either.
    QCOMPARE(wmState(form.winId()), QStringLiteral("Withdrawn"));
    QCOMPARE(form.Tray->toolTip(), QStringLiteral("Korvane"));

    const QPoint onIcon = trayIconOnScreen().center();
    // The tip shows after the pointer rests on the icon; the focus change that follows the minimise
    // cancels a tip on its way, so the pointer comes again.
    QVERIFY(waitInEventLoop(
        [&] {
            pointerTo(onIcon - QPoint(100, 100));
            QTest::qWait(100);
            pointerTo(onIcon);
            return waitInEventLoop([] { return QToolTip::text() == "Korvane"; }, 1500);
        },
        6000));

    // A press alone, a release away from the icon and the middle button change nothing.
    pointer({"mousedown", "1"});
    QTest::qWait(300);
    QVERIFY(hiddenInTray(form));
    pointerTo(onIcon - QPoint(200, 200));
    pointer({"mouseup", "1"});
    pointerTo(onIcon);
    pointer({"click", "2"});
    QTest::qWait(300);
    QVERIFY(hiddenInTray(form));

    pointer({"click", "1"});
    QTRY_VERIFY(shownWithoutIcon(form));

    // A left-button notification that comes after the icon is gone leaves the window on screen.
    form.TrayIconMessage(TrayIcon::Notification::LeftButtonUp);
    QVERIFY(shownWithoutIcon(form));

    QVERIFY(minimiseToTray(form));
}

void TestTray::trayMenuOpensAtTheCursorShowsTheWindowAndVisitsTheSite()
{
    TForm1& form = *m_form;
    QVERIFY(minimiseToTray(form));
    // The menu opens where the pointer is when the notification is handled.
    QCursor::setPos(600, 400);
    form.TrayIconMessage(TrayIcon::Notification::RightButtonUp);
    QTRY_VERIFY(form.PopupMenu1->isVisible());
    QCOMPARE(form.PopupMenu1->pos(), QPoint(600, 400));
    form.PopupMenu1->hide();

    QVERIFY(openTrayMenu(form));
    QCOMPARE(itemTexts(form.PopupMenu1), QStringList({"显示程序", "访问官方", "退出程序"}));
    // Beside the icon in the screen's corner, the menu is moved to fit and ends at the pointer.
    const QRect menu = form.PopupMenu1->geometry();
    QVERIFY(menu.adjusted(0, 0, 1, 1).contains(QCursor::pos()) && !menu.contains(QCursor::pos()));

    choose(form.PopupMenu1, form.N2);
    QTRY_COMPARE(m_opened, QList<QUrl>({QUrl("http://" + m_site.hostAndPort())}));
    QVERIFY(m_opened.first().path().isEmpty());
    QTRY_VERIFY(!form.PopupMenu1->isVisible());
    QVERIFY(hiddenInTray(form));

    QVERIFY(openTrayMenu(form));
    choose(form.PopupMenu1, form.N1);
    QTRY_VERIFY(shownWithoutIcon(form));
}

void TestTray::aBoxOpenDoesNotLockTheWindowInTheTray_data()
{
    QTest::addColumn<bool>("boxFirst"); // the box opens before the window goes to the tray, else after
    QTest::addColumn<bool>("byMenu");   // back through the tray menu's first item, else a left click

    QTest::newRow("box open, window minimised, left click") << true << false;
    QTest::newRow("box open, window minimised, menu") << true << true;
    QTest::newRow("box opened in the tray, left click") << false << false;
    QTest::newRow("box opened in the tray, menu") << false << true;
}

void TestTray::aBoxOpenDoesNotLockTheWindowInTheTray()
{
    QFETCH(bool, boxFirst);
    QFETCH(bool, byMenu);

    // A tick before any capture fails, and its error box waits for an answer.
    TForm1& form = *m_form;
    TForm2 popup(&form);
    form.attachCapturePath(popup);
    form.Cycle->setWaits({10, 10, 10, 10});
    WorkingDirectory workDir;
    QVERIFY(workDir.isValid());
    MessageBoxWatcher boxes;
    boxes.setAutoAnswer(false);
    if (!boxFirst)
        QVERIFY(minimiseToTray(form));

    // The box's event loop runs the steps; the test answers the box once they are done.
    bool stepsDone = false;
    QTimer steps;
    connect(&steps, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        steps.stop();
        form.Timer1->stop();
        [&] {
            QVERIFY(QTest::qWaitForWindowActive(box));
            // With a modal box on it, the window manager may let a minimise pass while it settles the box;
            // the user tries again, and so does the test. The box may go iconic with the window.
            if (boxFirst)
                QVERIFY(waitInEventLoop([&] { return minimiseToTray(form); }, 20000));
            QVERIFY(hiddenInTray(form));
            if (byMenu) {
                QVERIFY(openTrayMenu(form));
                choose(form.PopupMenu1, form.N1);
            } else {
                pointerTo(trayIconOnScreen().center());
                pointer({"click", "1"});
            }
            QTRY_VERIFY(shownWithoutIcon(form));
            // The box is back above the window, in charge, and still unanswered.
            QTRY_COMPARE(wmState(box->winId()), QStringLiteral("Normal"));
            QTRY_VERIFY([&] {
                const QList<WId> stacking = windowIds(x11("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}));
                return stacking.indexOf(form.winId()) >= 0 &&
                       stacking.indexOf(form.winId()) < stacking.indexOf(box->winId());
            }());
            QTRY_COMPARE(windowIds(x11("xprop", {"-root", "_NET_ACTIVE_WINDOW"})), QList<WId>{box->winId()});
            QVERIFY(box->isVisible());
            QCOMPARE(boxes.boxes().size(), 1);
            stepsDone = true;
        }();
        boxes.answerAll();
    });
    steps.start(50);
    form.Timer1->start(100);
    QTRY_VERIFY_WITH_TIMEOUT(!steps.isActive() && !QApplication::activeModalWidget(), 60000);
    QVERIFY(stepsDone);
    QCOMPARE(boxes.boxes().size(), 1);
    QVERIFY2(boxes.boxes().first().text.startsWith("Cannot open file"), qPrintable(boxes.texts().join('\n')));
}

void TestTray::monitoringGoesOnWhileHidden()
{
    TForm1& form = *m_form;
    TForm2 popup(&form);
    Form1 = &form;
    Form2 = &popup;
    form.attachCapturePath(popup);
    WorkingDirectory workDir;
    const auto restore = qScopeGuard([&] {
        form.Timer1->stop();
        Form1 = nullptr;
        Form2 = nullptr;
    });
    QVERIFY(workDir.isValid());
    m_site.setPage("/earnings", {200, "text/html", "<html><body style='background:#0a0'>9.99</body></html>"});
    MessageBoxWatcher boxes;
    form.Edit3->setText(m_site.url("/earnings"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTRY_COMPARE(form.State.PageLoaded, quint8(1));
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    form.edt2->setText("1");
    form.Cycle->setWaits({100, 100, 100, 100});

    // Armed before the window goes, due after it has gone.
    form.Timer1->start(2000);
    QVERIFY(minimiseToTray(form));
    QVERIFY(QDir("tupian").isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(popup.isVisible(), 10000);

    QCOMPARE(QDir("tupian").entryList(QDir::Files), QStringList(form.State.CaptureStamp + ".jpg"));
    QCOMPARE(popup.windowTitle(), QStringLiteral("最新收入截图-time ") + form.State.CaptureStamp);
    QVERIFY(hiddenInTray(form));
    QCOMPARE(boxes.texts(), QStringList(QStringLiteral("请选截图大小然后点保存坐标！")));
}

void TestTray::exitFromTheTrayMenuEndsTheProgram()
{
    bool exitChosen = false;
    bool hiddenWhenChosen = false;
    bool timerOnAtExit = true;
    QTimer probe;
    connect(&probe, &QTimer::timeout, [&] {
        if (!Form1 || !Form1->isVisible())
            return;
        probe.stop();
        // Connected after the program's own handler, so it sees what that handler left.
        connect(Form1->N3, &QAction::triggered, [&] {
            exitChosen = true;
            timerOnAtExit = Form1->Timer1->isActive();
        });
        Form1->Timer1->start();
        [&] {
            QVERIFY(minimiseToTray(*Form1));
            QVERIFY(openTrayMenu(*Form1));
            hiddenWhenChosen = !Form1->isVisible();
            choose(Form1->PopupMenu1, Form1->N3);
            QTRY_VERIFY(exitChosen);
        }();
        if (!exitChosen)
            Form1->close();
    });
    probe.start(5);

    QCOMPARE(runProgram(), 0);
    QVERIFY(exitChosen);
    QVERIFY(hiddenWhenChosen);
    QVERIFY(!timerOnAtExit);
}

void TestTray::withoutATrayMinimiseLeavesTheWindowMinimised()
{
    OwnDisplay screen;
    const QString failure = screen.start(QSize(1280, 800));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QProcess& program = screen.startProgram(QStringLiteral(KORVANE_PROGRAM), QStringList());
    const WId window =
        screen.runToEnd("xdotool", {"search", "--sync", "--onlyvisible", "--name", MainWindowTitle})
            .section('\n', 0, 0)
            .toULongLong();
    QVERIFY(window != 0);
    QCOMPARE(wmState(window, screen.name()), QStringLiteral("Normal"));

    minimise(window, screen.name());
    QTRY_COMPARE(wmState(window, screen.name()), QStringLiteral("Iconic"));
    QTest::qWait(500);
    QCOMPARE(wmState(window, screen.name()), QStringLiteral("Iconic"));
    QVERIFY(program.state() == QProcess::Running);
}

KORVANE_TEST_MAIN(TestTray)
#include "test_tray.moc"
