// Every capture's own picture in the history: real cycles several times a minute, snapshots that could
// not be written (a full disk, a read-only folder, no folder), the room the history's pictures may take,
// and a database from before pictures were kept.

#include "app/TForm1.h"
#include "core/CaptureStamp.h"
#include "core/FileIdentity.h"
#include "core/Handlers.h"
#include "core/PictureFile.h"
#include "core/Settings.h"
#include "history/CaptureListModel.h"
#include "history/CapturePictures.h"
#include "history/HistoryStore.h"
#include "history/HistoryWindow.h"
#include "monitor/MonitoringCycle.h"
#include "monitor/Snapshot.h"
#include "popup/TForm2.h"
#include "tests/support/DecidingHistory.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FilePermissions.h"
#include "tests/support/HistoryRows.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/MonitorSteps.h"
#include "tests/support/Pixels.h"
#include "tests/support/ProgramWindows.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestMain.h"

#include <QChart>
#include <QChartView>
#include <QDir>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>

using namespace korvane;
using namespace korvane::test;

namespace {

// Every load of the page shows the next colour over the whole view, and its load number as the earnings.
const QList<QRgb> Colours = {qRgb(255, 0, 0),   qRgb(0, 160, 0),   qRgb(0, 0, 255),
                             qRgb(255, 0, 255), qRgb(0, 200, 200), qRgb(230, 160, 0)};

// Wraps the load number round the six colours, so load 7 gives 7 % 6 = 1, the green qRgb(0, 160,
// 0), and every sixth load repeats a colour.
QRgb colourOfLoad(int load)
{
    return Colours.at(load % Colours.size());
}

// Only the body is set; every other field of the response stays as HttpResponse makes it.
HttpResponse colourPage(int load)
{
    HttpResponse response;
    // The body is 2000 pixels tall with overflow hidden, so the colour fills the view however tall
    // it is and no scroll bar narrows it; the earnings sit on white at 20,20, and load 3 shows
    // 1003.
    response.body =
        QStringLiteral("<!DOCTYPE html><html style='overflow:hidden'><body style='margin:0;"
                       "height:2000px;background:%1'><div style='position:absolute;left:20px;"
                       "top:20px;font-size:20px;background:#fff'>今日收入 ¥%2</div></body></html>")
            .arg(QColor(colourOfLoad(load)).name())
            .arg(1000 + load)
            .toUtf8();
    return response;
}

// Away from the earnings at the top-left corner.
QRgb centreOf(const QImage& picture)
{
    // Half the width and two thirds of the height, so a 420×317 picture is read at (210, 211),
    // well below the white earnings box.
    return picture.pixel(picture.width() / 2, picture.height() * 2 / 3);
}

// A snapshot written the way the cycle writes it, of noise in one colour; the capture as the cycle
// hands it on.
CapturedPage writeSnapshot(const QString& file, QRgb colour, const QString& page)
{
    // The same 420×317 size for every call, so pictures written by this helper come out of
    // comparable size, which the room test relies on when it measures one.
    QImage view(420, 317, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < view.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(view.scanLine(y));
        for (int x = 0; x < view.width(); ++x) {
            // bounded(40) gives 0 to 39, so the noise runs from -20 to 19 and qBound clamps each
            // channel; a red of 255 plus 19 stays at 255.
            const int noise = int(random->bounded(40)) - 20;
            line[x] = qRgb(qBound(0, qRed(colour) + noise, 255), qBound(0, qGreen(colour) + noise, 255),
                           qBound(0, qBlue(colour) + noise, 255));
        }
    }
    // Goes through the program's own snapshot writer rather than QImage::save, so the file is made
    // as a real cycle makes it.
    writeSnapshotFile(view, file, view.height(), view.width(), view.height(), view.width());
    const QDateTime now = QDateTime::currentDateTime();
    // The identity is taken after the write, so it describes the file as it now stands, and the
    // stamp comes from the same instant as the time.
    return {now,      formatCaptureStamp(now), QFileInfo(file).absoluteFilePath(),
            page,     QStringLiteral("¥1"),    fileIdentity(file),
            QString()};
}

} // namespace

// Drives one program instance through initTestCase, sharing its server, working folder, windows
// and message-box watcher across the tests in their declared order.
class TestPictures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyCaptureKeepsItsOwnPicture();
    void snapshotNotWrittenIsMarkedAndGetsNoEarlierPicture_data();
    void snapshotNotWrittenIsMarkedAndGetsNoEarlierPicture();
    void roomLimitClearsTheOldestUnsharedPictures_data();
    void roomLimitClearsTheOldestUnsharedPictures();
    void olderDatabaseGainsThePictureColumns();

private:
    // One cycle on demand: the cycle's timer handler is called directly through runHandler,
    // without waiting for the timer.
    void runTick()
    {
        runHandler([this] { m_form->Cycle->Timer1Timer(); });
    }
    QString page() const { return m_server.url("/colours"); }
    // The folder name is relative, so it resolves against the current folder that the tests run
    // in.
    QStringList snapshotFiles() const { return QDir("tupian").entryList({"*.jpg"}, QDir::Files); }

    HttpServer m_server;
    // Bumped by the page handler after each load is served, so the load just shown is always
    // m_loads - 1.
    int m_loads = 0;
    std::unique_ptr<WorkingDirectory> m_workDir;
    std::unique_ptr<ProgramWindows> m_windows;
    TForm1* m_form = nullptr;
    std::unique_ptr<MessageBoxWatcher> m_boxes;
};

void TestPictures::initTestCase()
{
    QVERIFY(m_server.listen());
    // Every request to the page takes the next load number, so each tick's capture has a colour of
    // its own.
    m_server.setHandler("/colours", [this](const HttpRequest&) { return colourPage(m_loads++); });
    m_workDir = std::make_unique<WorkingDirectory>();
    QVERIFY(m_workDir->isValid());
    m_boxes = std::make_unique<MessageBoxWatcher>();
    m_windows = std::make_unique<ProgramWindows>();
    m_form = &m_windows->form();
    // Waits short enough for several cycles a minute.
    useShortCycle(*m_form);
    // The page must be open in the monitor before Button4 is clicked; the test then expects Edit1
    // to read "0".
    QVERIFY(openInMonitor(*m_form, page()));
    click(m_form->Button4);
    QCOMPARE(m_form->Edit1->text(), "0");
    // Boxes raised while setting up are dropped, so each test counts only its own.
    m_boxes->clear();
}

void TestPictures::cleanupTestCase()
{
    // A test changes the room limit; it is put back so the setting does not outlast the run.
    Settings::instance().reset(Option::PictureRoomBytes);
    // The windows close before the working folder they run in is released.
    m_windows.reset();
    m_workDir.reset();
}

void TestPictures::everyCaptureKeepsItsOwnPicture()
{
    HistoryStore& history = m_windows->history();
    const HistoryRows stored(history.path());
    const qint64 before = stored.lastId();
    // Waiting for a new minute keeps all four ticks inside one minute, so they share one stamp and
    // one snapshot file.
    waitForAFreshMinute();
    QList<QRgb> shown;
    for (int tick = 0; tick < 4; ++tick) {
        runTick();
        // The colour of the load that this tick captured.
        shown.append(colourOfLoad(m_loads - 1));
    }

    QVERIFY2(m_boxes->texts().isEmpty(), qPrintable(m_boxes->texts().join('\n')));
    // Only rows added by this test, those with an id past the last one before it.
    const QList<StoredRow> rows = stored.after(before);
    QCOMPARE(rows.size(), 4);
    const QString stamp = rows.first().stamp;
    const QString snapshot = QDir("tupian").absoluteFilePath(stamp + ".jpg");
    QSet<QString> pictures;
    for (int i = 0; i < rows.size(); ++i) {
        const StoredRow& row = rows.at(i);
        QCOMPARE(row.stamp, stamp);
        QCOMPARE(row.file, snapshot);
        QCOMPARE(row.pictureState, int(PictureState::Kept));
        QCOMPARE(QFileInfo(row.picture).absolutePath(), history.picturesFolder());
        pictures.insert(row.picture);
        const QRgb centre = centreOf(loadPictureFile(row.picture));
        QVERIFY2(near(centre, shown.at(i)), qPrintable(QString("capture %1: %2").arg(i).arg(centre, 0, 16)));
    }
    // Four different paths: no capture reuses another's picture, although all four share one
    // snapshot file.
    QCOMPARE(pictures.size(), 4);
    // The snapshot file is replaced within the minute as ever, and holds the last capture.
    QCOMPARE(snapshotFiles().filter(stamp), QStringList(stamp + ".jpg"));
    QVERIFY(near(centreOf(loadPictureFile(snapshot)), shown.last()));
    // On one file system the last picture is the snapshot's own file, under a second name.
    const FileIdentity last = *fileIdentity(rows.last().picture);
    // Only when pictures and snapshots share a device can a picture be a second link to the
    // snapshot; the first picture's file then has a link count of 1, the snapshot having been
    // replaced since.
    if (last.device == fileIdentity(snapshot)->device) {
        QCOMPARE(last.inode, fileIdentity(snapshot)->inode);
        QCOMPARE(fileIdentity(rows.first().picture)->links, quint64(1));
    }

    // In the window, each row and each point shows its own capture's picture.
    HistoryWindow window(history);
    window.showPage(page());
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* model = static_cast<CaptureListModel*>(window.list()->model());
    for (int i = 0; i < rows.size(); ++i) {
        // The list shows the newest first, so with four rows capture 0 is list row 3 and capture 3
        // is row 0.
        const int listRow = rows.size() - 1 - i;
        QCOMPARE(model->rowAt(listRow).id, rows.at(i).id);
        window.list()->selectRow(listRow);
        const QRgb centre = centreOf(window.snapshot()->pixmap().toImage());
        QVERIFY2(near(centre, shown.at(i)), qPrintable(QString("row %1: %2").arg(i).arg(centre, 0, 16)));
        QVERIFY(window.snapshotCaption()->text().contains(rows.at(i).picture));
    }
    QChart* chart = window.chartView(0)->chart();
    QLineSeries* line = window.line(0);
    int clicked = 0;
    // Points from captures outside this test are skipped; clearing the selection and the picture
    // first means the picture that follows can only come from the click.
    for (int point = 0; point < line->count(); ++point) {
        const qint64 id = window.captureOfPoint(0, point).id;
        const auto row =
            std::find_if(rows.cbegin(), rows.cend(), [id](const StoredRow& r) { return r.id == id; });
        if (row == rows.cend())
            continue;
        window.list()->clearSelection();
        window.snapshot()->clear();
        // From the series' value to chart coordinates, then to the scene, then to the view's
        // viewport, where the click lands.
        const QPointF onChart = chart->mapToPosition(line->at(point), line);
        QTest::mouseClick(window.chartView(0)->viewport(), Qt::LeftButton, {},
                          window.chartView(0)->mapFromScene(chart->mapToScene(onChart)));
        QVERIFY(near(centreOf(window.snapshot()->pixmap().toImage()), shown.at(int(row - rows.cbegin()))));
        ++clicked;
    }
    // At least two of the four captures have to be reached through their points.
    QVERIFY(clicked >= 2);

    // The export names each capture's own picture.
    const QString csvPath = m_workDir->path() + "/pictures.csv";
    // The file chooser is replaced, so the export writes straight to this path without a dialog.
    window.chooseExportFile = [&csvPath] { return csvPath; };
    QTest::mouseClick(window.exportButton(), Qt::LeftButton);
    const QString csv = QString::fromUtf8(readFile(csvPath));
    // Commas on both sides show the path stands as a whole field of the export.
    for (const StoredRow& row : rows)
        QVERIFY2(csv.contains("," + row.picture + ","), qPrintable(csv));
}

void TestPictures::snapshotNotWrittenIsMarkedAndGetsNoEarlierPicture_data()
{
    // The fault to bring about for the second tick, and a regular expression that the stored
    // reason must match.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("disk full") << "full"
                               << "磁盘已满";
    QTest::newRow("folder read-only") << "read-only"
                                      << "没有写入文件夹 .*tupian 的权限";
    QTest::newRow("no folder") << "no folder"
                               << "文件夹 .*tupian 不存在";
}

void TestPictures::snapshotNotWrittenIsMarkedAndGetsNoEarlierPicture()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    HistoryStore& history = m_windows->history();
    std::unique_ptr<SmallDisk> disk;
    // A small file system is mounted over the snapshot folder so that it can be filled; a process
    // that may not mount skips this row.
    if (fault == "full") {
        disk = std::make_unique<SmallDisk>(QDir("tupian").absolutePath(), 1024);
        if (!disk->mounted())
            QSKIP("This process may not mount a file system: no full disk to write to.");
    }
    const HistoryRows stored(history.path());
    const qint64 before = stored.lastId();
    waitForAFreshMinute();
    // A first tick while all is well, so the minute already has a kept picture and a snapshot
    // file.
    runTick();
    const QRgb written = colourOfLoad(m_loads - 1);

    std::unique_ptr<FilePermissionsApply> obeyPermissions;
    if (fault == "full") {
        QVERIFY(fillDisk("tupian"));
    } else if (fault == "read-only") {
        // Owner may read and enter but not write the folder.
        QVERIFY(QFile::setPermissions("tupian", QFile::ReadOwner | QFile::ExeOwner));
        obeyPermissions = std::make_unique<FilePermissionsApply>();
    } else {
        QVERIFY(QDir().rename("tupian", "tupian-away"));
    }
    runTick();
    // The permission state ends before the folder is made writable again, so the repair is not
    // held to it.
    obeyPermissions.reset();
    if (fault == "read-only")
        QVERIFY(QFile::setPermissions("tupian", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // A missing file fails the preview as ever; an earlier file of the minute is previewed instead.
    if (fault == "no folder") {
        // With the folder gone the snapshot file does not exist, and only the preview's open fails
        // with a box.
        QCOMPARE(m_boxes->texts().size(), 1);
        QVERIFY(m_boxes->texts().first().startsWith("Cannot open file"));
    } else {
        QVERIFY2(m_boxes->texts().isEmpty(), qPrintable(m_boxes->texts().join('\n')));
    }
    m_boxes->clear();
    const QList<StoredRow> rows = stored.after(before);
    QCOMPARE(rows.size(), 2);
    // Both rows fall in the fresh minute, so the failed capture shares the stamp of the one kept
    // just before.
    QCOMPARE(rows.at(1).stamp, rows.at(0).stamp);
    QCOMPARE(rows.at(0).pictureState, int(PictureState::Kept));
    QCOMPARE(rows.at(1).pictureState, int(PictureState::NotWritten));
    QCOMPARE(rows.at(1).picture, QString());
    QVERIFY2(QRegularExpression(reason).match(rows.at(1).pictureReason).hasMatch(),
             qPrintable(rows.at(1).pictureReason));
    QVERIFY2(history.pictureProblem().contains("截图没有写成"), qPrintable(history.pictureProblem()));

    HistoryWindow window(history);
    window.showPage(page());
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAbstractItemModel* model = window.list()->model();
    // Newest first: row 0 is the failed capture, row 1 the kept one.
    QCOMPARE(model->index(0, CaptureListModel::PictureColumn).data().toString(), "截图没有写成");
    QCOMPARE(model->index(1, CaptureListModel::PictureColumn).data().toString(), QString());
    QVERIFY(window.problem()->text().contains("截图没有写成"));
    window.list()->selectRow(0);
    // The failed capture shows no picture, not the earlier one of the same minute.
    QVERIFY(window.snapshot()->pixmap().isNull());
    QVERIFY2(window.snapshotCaption()->text().contains("截图没有写成") &&
                 QRegularExpression(reason).match(window.snapshotCaption()->text()).hasMatch(),
             qPrintable(window.snapshotCaption()->text()));
    window.list()->selectRow(1);
    // The earlier row still shows its own picture, in the colour of the load it captured.
    QVERIFY(near(centreOf(window.snapshot()->pixmap().toImage()), written));

    // Mended, the next capture is written and kept, and the window no longer complains.
    disk.reset();
    if (fault == "no folder")
        QVERIFY(QDir().rename("tupian-away", "tupian"));
    runTick();
    QVERIFY2(m_boxes->texts().isEmpty(), qPrintable(m_boxes->texts().join('\n')));
    QCOMPARE(stored.after(before).last().pictureState, int(PictureState::Kept));
    QVERIFY2(history.pictureProblem().isEmpty(), qPrintable(history.pictureProblem()));
    // The window's problem note goes once the store reports no picture problem.
    QVERIFY(window.problem()->isHidden());
}

void TestPictures::roomLimitClearsTheOldestUnsharedPictures_data()
{
    QTest::addColumn<bool>("copies");
    QTest::newRow("hard links") << false;
    // On a second file system the data folder cannot hard-link the snapshots, so every picture is
    // a copy of its own.
    QTest::newRow("copies, on another file system") << true;
}

void TestPictures::roomLimitClearsTheOldestUnsharedPictures()
{
    QFETCH(bool, copies);
    QTemporaryDir folder;
    const QString tupian = folder.filePath("tupian");
    const QString data = folder.filePath("data");
    QVERIFY(QDir().mkpath(tupian) && QDir().mkpath(data));
    std::unique_ptr<SmallDisk> disk;
    if (copies) {
        disk = std::make_unique<SmallDisk>(data, 16 * 1024);
        if (!disk->mounted())
            QSKIP("This process may not mount a file system: no second one to copy to.");
    }
    Settings::instance().reset(Option::PictureRoomBytes);
    // Puts the room limit back even when a check below fails.
    const auto restore = qScopeGuard([] { Settings::instance().reset(Option::PictureRoomBytes); });
    HistoryStore store(data + "/history.sqlite");
    DecidingHistory recorder(store);
    const QString page = "http://127.0.0.1/room";
    // Three captures in one minute, then one in the next: in one file system only the first two have
    // their files to themselves; copies all do.
    const QString minute1 = tupian + "/2026-12-13-09-30.jpg", minute2 = tupian + "/2026-12-13-09-31.jpg";
    for (const auto& [file, colour] : {std::pair{minute1, Colours[0]}, std::pair{minute1, Colours[1]},
                                       std::pair{minute1, Colours[2]}, std::pair{minute2, Colours[3]}})
        recorder.record(writeSnapshot(file, colour, page));
    const HistoryRows stored(store.path());
    QList<StoredRow> rows = stored.after(0);
    QCOMPARE(rows.size(), 4);
    // The first picture's size stands for all of them; the noisy snapshots of one size come out
    // close to it.
    const qint64 pictureSize = fileIdentity(rows.first().picture)->size;
    const QByteArray snapshot1 = readFile(minute1), snapshot2 = readFile(minute2);
    // Reloads the rows and also checks that exactly the kept pictures exist on disk; a state
    // mismatch is printed before it fails.
    const auto statesAre = [&](QList<int> expected) {
        rows = stored.after(0);
        QList<int> states;
        for (const StoredRow& row : rows) {
            states.append(row.pictureState);
            if (QFileInfo::exists(row.picture) != (row.pictureState == int(PictureState::Kept)))
                return false;
        }
        if (states != expected)
            qWarning() << "states" << states << "expected" << expected;
        return states == expected;
    };
    const int kept = int(PictureState::Kept), cleared = int(PictureState::Cleared);
    QVERIFY(statesAre({kept, kept, kept, kept}));

    // A room written by hand that is no size clears nothing.
    QTRY_VERIFY(!store.pictureRoom().measuring());
    Settings::instance().setValue(Option::PictureRoomBytes, qlonglong(-1));
    QVERIFY(statesAre({kept, kept, kept, kept}));

    // Room for about one and a half pictures.
    Settings::instance().setValue(Option::PictureRoomBytes, qlonglong(pictureSize * 3 / 2));
    // Hard links: only rows 0 and 1 are unshared, two pictures over 1.5, so the oldest, row 0, is
    // cleared; copies: all four count, and only the newest fits.
    QVERIFY(copies ? statesAre({cleared, cleared, cleared, kept}) : statesAre({cleared, kept, kept, kept}));

    // The next capture of the second minute leaves its predecessor's picture alone with its file.
    recorder.record(writeSnapshot(minute2, Colours[4], page));
    // Hard links: rows 1 and 3 are now unshared, again two pictures, so the older, row 1, goes;
    // copies: rows 3 and 4 count, and row 3 goes.
    QVERIFY(copies ? statesAre({cleared, cleared, cleared, cleared, kept})
                   : statesAre({cleared, cleared, kept, kept, kept}));
    QVERIFY(*store.pictureRoom().unsharedBytes() <= pictureSize * 3 / 2);

    // The snapshots themselves are never touched.
    QCOMPARE(QDir(tupian).entryList(QDir::Files),
             QStringList({"2026-12-13-09-30.jpg", "2026-12-13-09-31.jpg"}));
    // The first minute's snapshot holds its bytes; the second minute's was replaced by the fifth
    // capture, whose colour it now shows.
    QCOMPARE(readFile(minute1), snapshot1);
    QVERIFY(readFile(minute2) != snapshot2);
    QVERIFY(near(centreOf(loadPictureFile(minute2)), Colours[4]));

    // The list marks the cleared captures, and a click on one says so.
    HistoryWindow window(store);
    window.showPage(page);
    QAbstractItemModel* model = window.list()->model();
    // Newest first, so index 4 is the oldest row, one that was cleared in both cases, and index 0
    // the newest, still kept.
    QCOMPARE(model->index(4, CaptureListModel::PictureColumn).data().toString(), "截图已清理");
    QCOMPARE(model->index(0, CaptureListModel::PictureColumn).data().toString(), QString());
    window.list()->selectRow(4);
    QVERIFY(window.snapshot()->pixmap().isNull());
    QVERIFY(window.snapshotCaption()->text().contains("截图已清理"));
}

void TestPictures::olderDatabaseGainsThePictureColumns()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("history.sqlite");
    const QString olderFile = folder.filePath("2026-12-01-08-00.jpg");
    QImage green(200, 150, QImage::Format_RGB32);
    green.fill(qRgb(0, 160, 0));
    QVERIFY(green.save(olderFile, "JPEG", 95));
    {
        HistoryRows older(path);
        QVERIFY(older.makeFirstTable());
        QVERIFY(older.add({{QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC), "2026-12-01-08-00", olderFile,
                            "http://127.0.0.1/older", "¥1", "[1]", true}}));
    }

    HistoryStore store(path);
    // Opening the older file gains the picture columns without a problem.
    QVERIFY2(store.problem().isEmpty(), qPrintable(store.problem()));
    const QString tupian = folder.filePath("tupian");
    QVERIFY(QDir().mkpath(tupian));
    DecidingHistory(store).record(
        writeSnapshot(tupian + "/2026-12-13-09-30.jpg", Colours[2], "http://127.0.0.1/older"));

    const QList<StoredRow> rows = HistoryRows(path).after(0);
    QCOMPARE(rows.size(), 2);
    // The row from before pictures were kept reads -1, no state at all.
    QCOMPARE(rows.at(0).pictureState, -1);
    QCOMPARE(rows.at(1).pictureState, int(PictureState::Kept));
    // The older row shows its snapshot by its name, as before.
    QCOMPARE(store.capturePicture(rows.at(0).id)->shownFile(), olderFile);
    QCOMPARE(store.capturePicture(rows.at(1).id)->shownFile(), rows.at(1).picture);
}

KORVANE_TEST_MAIN(TestPictures)
#include "test_pictures.moc"
