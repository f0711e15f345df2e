// Each capture's own picture: what keeping it adds to recording a capture, as a hard link (the history
// on the snapshots' file system) and as a copy (the history on another one, /dev/shm here), what it
// costs on disk, and how long measuring the room of the kept pictures takes on a long history.
//
// usage: bench_pictures [PICTURES]    (default 100000: the kept pictures the room is measured over)
// Goals: keeping the picture adds at most 5 ms to a capture's recording (median), and measuring the room
// of 100,000 pictures holds the event loop at most 200 ms (the files are looked at on a thread of their
// own). The exit status is 0 when both hold.

#include "core/FileIdentity.h"
#include "core/Settings.h"
#include "history/CapturePictures.h"
#include "history/HistoryStore.h"
#include "history/PictureRoom.h"
#include "monitor/Snapshot.h"
#include "tests/support/DecidingHistory.h"
#include "tests/support/HistoryRows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>

#include <unistd.h>

using namespace korvane;

namespace {

constexpr int Captures = 200;
constexpr double MaxAddedMs = 5.0;
constexpr double MaxRoomMs = 200.0;

// What a monitor pane of 1000 x 700 shows: a dashboard of figures in black on white, with a banner.
QImage dashboard(int capture)
{
    QImage view(1000, 700, QImage::Format_RGB32);
    view.fill(Qt::white);
    QPainter painter(&view);
    painter.fillRect(0, 0, 1000, 80, QColor(40, 90, 160));
    painter.setPen(Qt::black);
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 6; ++column)
            painter.drawText(20 + column * 160, 110 + row * 22,
                             QStringLiteral("¥%L1").arg(1000.0 * column + row + 0.25 * capture, 0, 'f', 2));
    return view;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Records Captures captures into a history in dataFolder, each after its snapshot is written in
// tupian; with keep false, as captures whose snapshot was not written (no picture). Returns the median
// recording time in ms, and the snapshots' mean size.
double recordMedianMs(const QString& tupian, const QString& dataFolder, bool keep, qint64* snapshotBytes)
{
    QDir(dataFolder).removeRecursively();
    QDir().mkpath(dataFolder);
    HistoryStore store(dataFolder + QStringLiteral("/history.sqlite"));
    DecidingHistory recorder(store);
    QList<double> times;
    qint64 bytes = 0;
    for (int i = 0; i < Captures; ++i) {
        // Two captures a minute: every other one replaces the file of the one before.
        const QString file = tupian + QStringLiteral("/2026-12-13-%1.jpg").arg(i / 2, 4, 10, QChar(u'0'));
        const QImage view = dashboard(i);
        writeSnapshotFile(view, file, view.height(), view.width(), view.height(), view.width());
        const QDateTime now = QDateTime::currentDateTime();
        CapturedPage capture{now,
                             QStringLiteral("2026-12-13"),
                             file,
                             QStringLiteral("http://127.0.0.1/bench"),
                             QStringLiteral("今日收入 ¥%1").arg(i),
                             keep ? fileIdentity(file) : std::nullopt,
                             QString()};
        bytes += QFileInfo(file).size();
        QElapsedTimer clock;
        clock.start();
        recorder.record(capture);
        times.append(double(clock.nsecsElapsed()) / 1e6);
    }
    if (snapshotBytes)
        *snapshotBytes = bytes / Captures;
    return median(times);
}

// The room of `count` kept pictures: one row each, every other one sharing its file with a snapshot.
// Returns the time the measure holds the event loop (reading the list), and sets the whole time it takes.
double roomMs(const QString& folder, int count, double& wholeMs, qint64& unsharedBytes)
{
    const QString pictures = folder + QStringLiteral("/captures");
    QDir().mkpath(pictures);
    QDir().mkpath(folder + QStringLiteral("/tupian"));
    HistoryStore store(folder + QStringLiteral("/history.sqlite"));
    QList<test::NewRow> rows;
    rows.reserve(count);
    const QDateTime takenAt(QDate(2026, 12, 13), QTime(9, 30), Qt::UTC);
    const QByteArray bytes(2048, 'j');
    for (int i = 0; i < count; ++i) {
        const QString picture = pictures + QStringLiteral("/%1.jpg").arg(i + 1);
        const QString snapshot = folder + QStringLiteral("/tupian/%1.jpg").arg(i + 1);
        QFile file(picture);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        if (i % 2 == 0)
            ::link(QFile::encodeName(picture).constData(), QFile::encodeName(snapshot).constData());
        rows.append({takenAt, QStringLiteral("s"), snapshot, QStringLiteral("p"), QString(), QString(), false,
                     PictureState::Kept, picture});
    }
    test::HistoryRows(store.path()).add(rows);
    QEventLoop loop;
    QObject::connect(&store.pictureRoom(), &PictureRoom::measured, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    store.pictureRoom().measure();
    const double heldMs = double(clock.nsecsElapsed()) / 1e6;
    loop.exec();
    wholeMs = double(clock.nsecsElapsed()) / 1e6;
    unsharedBytes = store.pictureRoom().unsharedBytes().value_or(-1);
    return heldMs;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const int pictures = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    QTemporaryDir shm(QStringLiteral("/dev/shm/bench_pictures-XXXXXX"));
    const QString tupian = home.filePath(QStringLiteral("tupian"));
    QDir().mkpath(tupian);

    qint64 snapshotBytes = 0;
    const double without =
        recordMedianMs(tupian, home.filePath(QStringLiteral("none")), false, &snapshotBytes);
    const double linked = recordMedianMs(tupian, home.filePath(QStringLiteral("linked")), true, nullptr);
    // A copy where the history lies on another file system than the snapshots; compared with recording
    // there without a picture.
    const double withoutThere =
        shm.isValid() ? recordMedianMs(tupian, shm.filePath(QStringLiteral("none")), false, nullptr) : -1;
    const double copied =
        shm.isValid() ? recordMedianMs(tupian, shm.filePath(QStringLiteral("copied")), true, nullptr) : -1;
    std::printf("recording a capture, median of %d (ms): history beside the snapshots: no picture %.2f, "
                "hard link %.2f (+%.2f); history on /dev/shm: no picture %.2f, copy %.2f (+%.2f)\n",
                Captures, without, linked, linked - without, withoutThere, copied, copied - withoutThere);
    std::printf("snapshot of a 1000 x 700 dashboard: %lld bytes; a link costs none until the snapshot is "
                "replaced, a copy that much at once\n",
                snapshotBytes);

    double wholeMs = 0;
    qint64 unshared = 0;
    const double heldMs = roomMs(home.filePath(QStringLiteral("room")), pictures, wholeMs, unshared);
    std::printf(
        "measuring the room of %d kept pictures: %.1f ms in all, of which %.1f ms on the event loop's "
        "thread (%lld bytes unshared)\n",
        pictures, wholeMs, heldMs, unshared);
    const bool met = linked - without <= MaxAddedMs && (copied < 0 || copied - withoutThere <= MaxAddedMs) &&
                     (pictures < 100000 || heldMs <= MaxRoomMs);
    std::printf("goal (+%.0f ms a capture, %.0f ms for 100,000 pictures): %s\n", MaxAddedMs, MaxRoomMs,
                met ? "met" : "NOT met");
    return met ? 0 : 1;
}
