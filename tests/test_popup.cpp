// The capture popup on the virtual display: where its slide ends, how the window manager sees its window,
// what a failed load leaves behind, and the popup closed by the user.

#include "app/TForm1.h"
#include "core/Handlers.h"
#include "popup/PopupGeometry.h"
#include "popup/TForm2.h"
#include "tests/support/EventWait.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowIds.h"
#include "tests/support/X11Tool.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include <jerror.h>
#include <jpeglib.h>

#include <memory>

using namespace korvane;
using korvane::test::OwnDisplay;
using korvane::test::waitInEventLoop;
using korvane::test::windowIds;

namespace {

QRect workArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Set by a test that runs this program again on a display of its own: the work area it laid out there.
const char* const ExpectedWorkArea = "KORVANE_TEST_WORK_AREA";

bool writePicture(const QString& stamp, const QSize& size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    for (int y = 0; y < size.height(); y += 8)
        for (int x = (y / 8) % 2 * 8; x < size.width(); x += 16)
            for (int i = 0; i < 8 && y + i < size.height(); ++i)
                for (int j = 0; j < 8 && x + j < size.width(); ++j)
                    picture.setPixel(x + j, y + i, qRgb(230, 200, 40));
    return picture.save(QStringLiteral("tupian/%1.jpg").arg(stamp), "JPEG", 90);
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// What the X server and the window manager say about a window, read with the X utilities.
QString xprop(const QStringList& arguments)
{
    return korvane::test::x11(QStringLiteral("xprop"), arguments);
}

QString xprop(const QWidget* window, const char* property)
{
    return xprop({QStringLiteral("-id"), QString::number(window->winId()), QLatin1String(property)});
}

// The frame the window manager has put around a window; null until it has framed it.
QMargins x11FrameExtents(const QWidget* window)
{
    const QStringList extents = xprop(window, "_NET_FRAME_EXTENTS").section('=', 1).split(',');
    if (extents.size() != 4)
        return {};
    // Listed as left, right, top, bottom.
    return QMargins(extents[0].toInt(), extents[2].toInt(), extents[1].toInt(), extents[3].toInt());
}

// The window's frame as the window manager placed it: its client area on the X server and the frame
// around it. Null until the window is framed.
QRect x11Frame(const QWidget* window)
{
    const QMargins extents = x11FrameExtents(window);
    if (extents.isNull())
        return {};
    const QString info = korvane::test::x11(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())});
    auto field = [&info](const char* name) {
        const QRegularExpression pattern(QLatin1String(name) + QStringLiteral(":\\s*(-?\\d+)"));
        return pattern.match(info).captured(1).toInt();
    };
    const QRect client(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                       field("Height"));
    return client.marginsAdded(extents);
}

// Records where the popup's client area is shown and moves to, in order, while it is watched.
class MoveRecorder : public QObject
{
public:
    explicit MoveRecorder(QWidget* window) : m_window(window) { window->installEventFilter(this); }
    QList<QPoint> positions;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Shown: where the window was mapped, after any move held back while it was hidden.
        if (event->type() == QEvent::ShowToParent)
            positions = {m_window->geometry().topLeft()};
        else if (event->type() == QEvent::Move)
            positions << m_window->geometry().topLeft();
        return false;
    }

private:
    QWidget* m_window;
};

QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.text();
    }
    return QStringLiteral("(no error)");
}

enum PopupKind { BuiltAtStartUp, BuiltLater, OwnerNeverShown };

} // namespace

class TestPopup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void endPositions_data();
    void endPositions();
    void layout();
    void slide_data();
    void slide();
    void staysOnTopWithoutTakingTheFocus();
    void failedLoadChangesNothing_data();
    void failedLoadChangesNothing();
    void closedByTheUserComesBackWithTheNextCall();
    void endsInTheWorkAreaWhereverItBegins_data();
    void endsInTheWorkAreaWhereverItBegins();

private:
    std::unique_ptr<TForm2> newPopup(QWidget* owner = nullptr);
    bool activateMainWindow();

    std::unique_ptr<TForm1> m_main;
    std::unique_ptr<TForm2> m_startUpPopup; // built as the program builds it, before the main window shows
    QTemporaryDir m_snapshots;
    QTemporaryDir m_elsewhere;
};

void TestPopup::initTestCase()
{
    if (const QString expected = qEnvironmentVariable(ExpectedWorkArea); !expected.isEmpty()) {
        const QStringList values = expected.split(',');
        QCOMPARE(values.size(), 4);
        QTRY_COMPARE(workArea(),
                     QRect(values[0].toInt(), values[1].toInt(), values[2].toInt(), values[3].toInt()));
    }
    QVERIFY(m_snapshots.isValid() && m_elsewhere.isValid());
    QVERIFY(QDir(m_snapshots.path()).mkdir(QStringLiteral("tupian")));
    m_main = std::make_unique<TForm1>();
    m_startUpPopup = newPopup();
    m_main->show();
    QVERIFY(activateMainWindow());
}

void TestPopup::cleanupTestCase()
{
    m_startUpPopup.reset();
    m_main.reset();
}

void TestPopup::init()
{
    QVERIFY(QDir::setCurrent(m_snapshots.path()));
}

std::unique_ptr<TForm2> TestPopup::newPopup(QWidget* owner)
{
    return std::make_unique<TForm2>(owner ? owner : m_main.get());
}

bool TestPopup::activateMainWindow()
{
    m_main->raise();
    m_main->activateWindow();
    return QTest::qWaitForWindowActive(m_main.get());
}

void TestPopup::endPositions_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("right");
    QTest::newRow("498x153 on 1920x1040")
        << QSize(498, 153) << QRect(0, 0, 1920, 1040) << QSize(503, 168) << 867 << 1405 << 1035 << 1908;
    QTest::newRow("120x40 on 1024x738")
        << QSize(120, 40) << QRect(0, 0, 1024, 738) << QSize(125, 55) << 678 << 887 << 733 << 1012;
    QTest::newRow("498x153 on a primary monitor right of another")
        << QSize(498, 153) << QRect(1280, 0, 1920, 1080) << QSize(503, 168) << 907 << 2685 << 1075 << 3188;
    QTest::newRow("300x100 below a panel along the top")
        << QSize(300, 100) << QRect(0, 40, 1280, 760) << QSize(305, 115) << 680 << 963 << 795 << 1268;
}

void TestPopup::endPositions()
{
    QFETCH(QSize, picture);
    QFETCH(QRect, workArea);
    QFETCH(QSize, outer);
    QFETCH(int, top);
    QFETCH(int, left);
    QFETCH(int, bottom);
    QFETCH(int, right);

    QCOMPARE(popupOuterSize(picture), outer);
    QCOMPARE(popupEndTop(workArea, picture.height()), top);
    QCOMPARE(popupLeft(workArea, outer.width()), left);
    QCOMPARE(top + outer.height(), bottom);
    QCOMPARE(left + outer.width(), right);
}

void TestPopup::layout()
{
    const auto popup = newPopup();
    QVERIFY(popup->isHidden());
    QCOMPARE(popup->objectName(), QStringLiteral("TForm2"));
    QCOMPARE(popup->windowTitle(), QStringLiteral("最新收入截图"));
    QCOMPARE(popup->size(), QSize(366, 65));
    QCOMPARE(popup->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(popup->font().pixelSize(), 11);
    QCOMPARE(popup->parentWidget(), m_main.get());
    QVERIFY(popup->isWindow());

    QCOMPARE(popup->Image1->parentWidget(), popup.get());
    QCOMPARE(popup->Image1->geometry(), QRect(-1, 0, 369, 65));
    QCOMPARE(popup->Image1->alignment(), Qt::AlignLeft | Qt::AlignTop);
    QVERIFY(!popup->Image1->hasScaledContents());
    QVERIFY(popup->Image1->pixmap().isNull());
}

void TestPopup::slide_data()
{
    QTest::addColumn<QSize>("earlierPicture"); // shown by a call before; empty: a popup never shown yet
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("popupKind");
    QTest::addColumn<QSize>("asked"); // outer size asked for; the window may come out larger

    QTest::newRow("first call after start-up, 498x153, from the designed position")
        << QSize() << QSize(498, 153) << int(BuiltAtStartUp) << QSize(503, 168);
    QTest::newRow("second call while shown, 300x100")
        << QSize(498, 153) << QSize(300, 100) << int(BuiltLater) << QSize(305, 115);
    QTest::newRow("picture smaller than the frame, 10x4")
        << QSize() << QSize(10, 4) << int(BuiltLater) << QSize(15, 19);
    QTest::newRow("first call before any window is framed, 498x153")
        << QSize() << QSize(498, 153) << int(OwnerNeverShown) << QSize(503, 168);
}

void TestPopup::slide()
{
    QFETCH(QSize, earlierPicture);
    QFETCH(QSize, picture);
    QFETCH(int, popupKind);
    QFETCH(QSize, asked);

    QWidget unframedOwner;
    const auto popup = popupKind == BuiltAtStartUp    ? std::move(m_startUpPopup)
                       : popupKind == OwnerNeverShown ? newPopup(&unframedOwner)
                                                      : newPopup();
    QVERIFY(popup);
    QPoint shownAt(420, 365);
    if (earlierPicture.isValid()) {
        QVERIFY(writePicture(QStringLiteral("earlier"), earlierPicture));
        popup->ShowCapturePopup(QStringLiteral("earlier"));
        QTRY_COMPARE((shownAt = x11Frame(popup.get()).topLeft()).y(),
                     popupEndTop(workArea(), earlierPicture.height()));
        // Qt follows the window manager's notices of every move of the slide; let it catch up, as it does
        // between two monitoring ticks.
        QTRY_COMPARE(popup->frameGeometry().topLeft(), shownAt);
    }
    QVERIFY(writePicture(QStringLiteral("2024-05-01-10-30"), picture));

    auto moves = std::make_unique<MoveRecorder>(popup.get());
    popup->ShowCapturePopup(QStringLiteral("2024-05-01-10-30"));
    // Later the window manager reports the moves one by one; only the call's own moves count.
    const QList<QPoint> positions = moves->positions;
    moves.reset();
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->Image1->pos(), QPoint(-1, 0));
    QCOMPARE(popup->Image1->size(), picture);
    QCOMPARE(popup->Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
             QImage(QStringLiteral("tupian/2024-05-01-10-30.jpg")).convertToFormat(QImage::Format_RGB32));

    // Once framed, the window ends where the work area says, at its actual outer size.
    const QRect area = workArea();
    const int endTop = popupEndTop(area, picture.height());
    QRect frame;
    QTRY_COMPARE((frame = x11Frame(popup.get())).top(), endTop);
    QCOMPARE(frame.right() + 1, area.right() + 1 - 12);
    QCOMPARE(frame.width(), asked.width());
    if (frame.height() == asked.height())
        QCOMPARE(frame.bottom() + 1, area.bottom() + 1 - 5);
    else
        QVERIFY2(picture.height() < 20 && frame.height() > asked.height(),
                 "only a frame taller than the picture keeps the window larger than asked");
    if (popupKind == OwnerNeverShown)
        return; // the path assumed a frame of nothing; only where the window ends counts

    // The path: shown where it stood, dropped to the work area's bottom, then up one pixel at a time.
    const QMargins extents = x11FrameExtents(popup.get());
    const QPoint frameOffset(extents.left(), extents.top());
    QList<QPoint> path;
    for (const QPoint& position : positions)
        path << position - frameOffset;
    if (!earlierPicture.isValid()) {
        QVERIFY(!path.isEmpty());
        QCOMPARE(path.takeFirst(), shownAt);
    }
    QVERIFY(!path.isEmpty());
    QCOMPARE(path.first(), QPoint(shownAt.x(), area.bottom() + 1));
    QList<int> tops;
    for (const QPoint& position : path)
        if (tops.isEmpty() || tops.last() != position.y())
            tops << position.y();
    QList<int> expectedTops;
    for (int top = area.bottom() + 1; top >= endTop; --top)
        expectedTops << top;
    QCOMPARE(tops, expectedTops);
    QCOMPARE(path.last(), frame.topLeft());
}

void TestPopup::staysOnTopWithoutTakingTheFocus()
{
    const auto popup = newPopup();
    QVERIFY(writePicture(QStringLiteral("2024-05-01-10-30"), QSize(498, 153)));
    QVERIFY(activateMainWindow());

    popup->ShowCapturePopup(QStringLiteral("2024-05-01-10-30"));
    QTRY_VERIFY(!x11Frame(popup.get()).isNull());
    QTest::qWait(300);
    QCOMPARE(QApplication::activeWindow(), m_main.get());
    QVERIFY(!popup->isActiveWindow());
    QCOMPARE(windowIds(xprop({QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")})),
             QList<WId>{m_main->winId()});

    // Owned by the main window, above ordinary windows, never focused, with a close box and no minimise or
    // maximise box asked for (the window manager may add what it likes, but cannot resize it).
    QCOMPARE(windowIds(xprop(popup.get(), "WM_TRANSIENT_FOR")), QList<WId>{m_main->winId()});
    QVERIFY(
        xprop(popup.get(), "_NET_WM_WINDOW_TYPE").contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")));
    QVERIFY(xprop(popup.get(), "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    QVERIFY(xprop(popup.get(), "WM_HINTS")
                .contains(QStringLiteral("Client accepts input or input focus: False")));
    const QStringList motif = xprop(popup.get(), "_MOTIF_WM_HINTS").section('=', 1).split(',');
    QCOMPARE(motif.size(), 5);
    enum { MinimiseFunction = 0x8, MaximiseFunction = 0x10, CloseFunction = 0x20 };
    const uint functions = motif[1].trimmed().toUInt(nullptr, 16);
    QCOMPARE(functions & (MinimiseFunction | MaximiseFunction | CloseFunction), uint(CloseFunction));
    const QString actions = xprop(popup.get(), "_NET_WM_ALLOWED_ACTIONS");
    QVERIFY2(actions.contains(QStringLiteral("_NET_WM_ACTION_CLOSE")), qPrintable(actions));
    for (const char* absent : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_RESIZE"})
        QVERIFY2(!actions.contains(QLatin1String(absent)), qPrintable(actions));

    // The main window brought to the front still lies below the popup.
    QVERIFY(activateMainWindow());
    QTRY_VERIFY([&] {
        const QList<WId> stacking =
            windowIds(xprop({QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}));
        return stacking.indexOf(m_main->winId()) >= 0 &&
               stacking.indexOf(m_main->winId()) < stacking.indexOf(popup->winId());
    }());
}

void TestPopup::failedLoadChangesNothing_data()
{
    QTest::addColumn<bool>("shownBefore");
    QTest::addColumn<bool>("inSnapshotFolder"); // false: the current directory has no "tupian"
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QByteArray>("content"); // null: no such file
    QTest::addColumn<QString>("error");      // "%path": the file's full path

    const QString cannotOpen = QStringLiteral("Cannot open file \"%path\". No such file or directory");
    QTest::newRow("no capture yet") << false << true << QString() << QByteArray() << cannotOpen;
    QTest::newRow("no snapshot folder")
        << true << false << QStringLiteral("2024-05-01-10-30") << QByteArray() << cannotOpen;
    QTest::newRow("not a JPEG file") << true << true << QStringLiteral("2024-05-01-10-30")
                                     << QByteArray("<html><body>502 Bad Gateway</body></html>")
                                     << QStringLiteral("JPEG error #%1").arg(JERR_NO_SOI);
    QTest::newRow("empty file") << false << true << QStringLiteral("2024-05-01-10-30") << QByteArray("")
                                << QStringLiteral("JPEG error #%1").arg(JERR_INPUT_EMPTY);
}

void TestPopup::failedLoadChangesNothing()
{
    QFETCH(bool, shownBefore);
    QFETCH(bool, inSnapshotFolder);
    QFETCH(QString, stamp);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);

    const auto popup = newPopup();
    QRect frame;
    if (shownBefore) {
        QVERIFY(writePicture(QStringLiteral("earlier"), QSize(300, 100)));
        popup->ShowCapturePopup(QStringLiteral("earlier"));
        QTRY_COMPARE((frame = x11Frame(popup.get())).top(), popupEndTop(workArea(), 100));
    }
    const QString file = QStringLiteral("tupian/%1.jpg").arg(stamp);
    QFile::remove(file);
    if (!content.isNull())
        QVERIFY(writeFile(file, content));
    if (!inSnapshotFolder)
        QVERIFY(QDir::setCurrent(m_elsewhere.path()));

    const QRect geometry = popup->geometry();
    const qint64 picture = popup->Image1->pixmap().cacheKey();
    const QRect image = popup->Image1->geometry();

    QCOMPARE(errorOf([&] { popup->ShowCapturePopup(stamp); }),
             QString(error).replace(QStringLiteral("%path"), QDir::current().absoluteFilePath(file)));
    QCOMPARE(popup->isVisible(), shownBefore);
    QCOMPARE(popup->geometry(), geometry);
    QCOMPARE(popup->Image1->pixmap().cacheKey(), picture);
    QCOMPARE(popup->Image1->geometry(), image);
    QTest::qWait(100);
    QCOMPARE(popup->isVisible(), shownBefore);
    if (shownBefore)
        QCOMPARE(x11Frame(popup.get()), frame);
}

void TestPopup::closedByTheUserComesBackWithTheNextCall()
{
    QVERIFY(writePicture(QStringLiteral("2024-05-01-10-30"), QSize(498, 153)));
    const auto popup = newPopup();
    popup->ShowCapturePopup(QStringLiteral("2024-05-01-10-30"));
    QRect frame;
    QTRY_VERIFY((frame = x11Frame(popup.get())).top() == popupEndTop(workArea(), 153));

    // The close box sits at the right end of the title bar. Closing only hides the popup.
    QPointer<TForm2> stillThere(popup.get());
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(frame.right() - 10),
                       QString::number(frame.top() + 10), QStringLiteral("click"), QStringLiteral("1")});
    QTRY_VERIFY(popup->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(stillThere);

    // Meanwhile the main window went to the notification area: the popup is shown all the same.
    m_main->hide();
    popup->ShowCapturePopup(QStringLiteral("2024-05-01-10-30"));
    QVERIFY(popup->isVisible());
    QTRY_COMPARE(x11Frame(popup.get()), frame);
    m_main->show();
    QVERIFY(activateMainWindow());
}

void TestPopup::endsInTheWorkAreaWhereverItBegins_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QList<QStringList>>("monitors"); // xrandr's arguments, one call each
    QTest::addColumn<QStringList>("panel");           // trayer's arguments, reserving its edge; empty: none
    QTest::addColumn<QRect>("workArea");

    // One X screen split into two monitors, the primary on the right.
    QTest::newRow("primary monitor right of another")
        << QSize(3200, 1080)
        << QList<QStringList>{{"--setmonitor", "left", "1280/338x1024/270+0+0", "none"},
                              {"--setmonitor", "right", "1920/508x1080/286+1280+0", "screen"},
                              {"--output", "screen", "--primary"}}
        << QStringList() << QRect(1280, 0, 1920, 1080);
    QTest::newRow("panel along the top")
        << QSize(1280, 800) << QList<QStringList>() << QStringList{"--edge", "top", "--height", "40"}
        << QRect(0, 40, 1280, 760);
    QTest::newRow("panel along the left")
        << QSize(1280, 800) << QList<QStringList>() << QStringList{"--edge", "left", "--height", "48"}
        << QRect(48, 0, 1232, 800);
}

// This program runs its slide again, on a display of its own laid out as the row says.
void TestPopup::endsInTheWorkAreaWhereverItBegins()
{
    QFETCH(QSize, screen);
    QFETCH(QList<QStringList>, monitors);
    QFETCH(QStringList, panel);
    QFETCH(QRect, workArea);

    OwnDisplay display;
    const QString failure = display.start(screen);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    for (const QStringList& arguments : monitors)
        display.runToEnd(QStringLiteral("xrandr"), arguments);
    if (!panel.isEmpty()) {
        // Reserved once the window manager has taken the panel's edge off the work area it publishes.
        // Now and then a panel started just after the window manager never has its edge counted; a
        // panel started again does.
        const QString reserved = QStringLiteral("= %1, %2, %3, %4")
                                     .arg(workArea.x())
                                     .arg(workArea.y())
                                     .arg(workArea.width())
                                     .arg(workArea.height());
        const QStringList arguments =
            panel + QStringList{"--SetDockType", "true", "--SetPartialStrut", "true"};
        QVERIFY2(waitInEventLoop(
                     [&] {
                         QProcess& panelHost = display.startProgram(QStringLiteral("trayer"), arguments);
                         const bool counted = waitInEventLoop(
                             [&] {
                                 return display.runToEnd(QStringLiteral("xprop"), {"-root", "_NET_WORKAREA"})
                                     .contains(reserved);
                             },
                             5000);
                         if (!counted)
                             panelHost.kill();
                         return counted;
                     },
                     30000),
                 qPrintable(display.runToEnd(QStringLiteral("xprop"), {"-root", "_NET_WORKAREA"})));
    }

    QProcessEnvironment environment = display.environment();
    environment.insert(QLatin1String(ExpectedWorkArea), QStringLiteral("%1,%2,%3,%4")
                                                            .arg(workArea.x())
                                                            .arg(workArea.y())
                                                            .arg(workArea.width())
                                                            .arg(workArea.height()));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("slide")});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
}

KORVANE_TEST_MAIN(TestPopup)
#include "test_popup.moc"
