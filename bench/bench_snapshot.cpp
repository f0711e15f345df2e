// Time of writing one snapshot against libjpeg-turbo's bare encode (the floor) and QImage::save (what a
// Qt program would otherwise use), for a small and a full-screen picture of page-like content.
//
//   (a) writeSnapshotFile: crop, stretch, encode and write in place of the file
//   (b) libjpeg-turbo alone encoding the finished picture into memory, quality 90
//   (c) QImage::save of the finished picture at quality 90
//   (w) of (a): replacing the file with the finished bytes (temporary file, sync to disk, rename)
//
// They run interleaved, so that they share the machine's conditions; medians are reported.

#include "monitor/Snapshot.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// A light page with rows of small dark text, a coloured heading band and a few figures in colour.
QImage pageLikeView(int width, int height)
{
    QImage view(width, height, QImage::Format_RGB32);
    view.fill(QColor(0xf7, 0xf8, 0xfa));
    QPainter painter(&view);
    painter.fillRect(0, 0, width, 36, QColor(0x2b, 0x57, 0x9a));
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("Sans"), 13, QFont::Bold));
    painter.drawText(12, 25, QStringLiteral("Earnings overview - site statistics"));

    QRandomGenerator random(20240501);
    painter.setFont(QFont(QStringLiteral("Sans"), 9));
    for (int y = 56, row = 0; y < height; y += 18, ++row) {
        if (row % 2 == 0)
            painter.fillRect(0, y - 13, width, 18, QColor(0xee, 0xf1, 0xf5));
        for (int x = 10; x < width; x += 150) {
            const bool figure = random.bounded(5) == 0;
            painter.setPen(figure ? QColor(0xc0, 0x30, 0x20) : QColor(0x33, 0x33, 0x33));
            painter.drawText(x, y,
                             QStringLiteral("%1 clicks %2.%3")
                                 .arg(random.bounded(10000))
                                 .arg(random.bounded(1000))
                                 .arg(random.bounded(100), 2, 10, QLatin1Char('0')));
        }
    }
    return view;
}

// The floor: libjpeg-turbo encoding three-channel rows into memory with the snapshot's settings.
void bareEncode(const QImage& rgb)
{
    jpeg_compress_struct compressor{};
    jpeg_error_mgr errors;
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compressor, &data, &size);
    compressor.image_width = static_cast<JDIMENSION>(rgb.width());
    compressor.image_height = static_cast<JDIMENSION>(rgb.height());
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, 90, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(compressor.next_scanline)));
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    std::free(data);
}

double medianMs(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double timeMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void measure(int width, int height, const QString& folder, int rounds)
{
    const QImage view = pageLikeView(width, height);
    const QImage picture =
        view.copy(0, 0, width - korvane::SnapshotCutEdge, height - korvane::SnapshotCutEdge)
            .scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage pictureRgb = picture.convertToFormat(QImage::Format_RGB888);
    const QString snapshotFile = folder + QStringLiteral("/snapshot.jpg");
    const QString qtFile = folder + QStringLiteral("/qimage.jpg");

    korvane::writeSnapshotFile(view, snapshotFile, height, width, height, width);
    QFile written(snapshotFile);
    if (!written.open(QIODevice::ReadOnly))
        return;
    const QByteArray jpeg = written.readAll();
    const QString replacedFile = folder + QStringLiteral("/replaced.jpg");

    std::vector<double> routine, floor, qtSave, replace;
    for (int round = 0; round < rounds; ++round) {
        routine.push_back(
            timeMs([&] { korvane::writeSnapshotFile(view, snapshotFile, height, width, height, width); }));
        floor.push_back(timeMs([&] { bareEncode(pictureRgb); }));
        qtSave.push_back(timeMs([&] { picture.save(qtFile, "JPG", 90); }));
        replace.push_back(timeMs([&] {
            QSaveFile file(replacedFile);
            if (file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size())
                file.commit();
        }));
    }
    const double a = medianMs(routine), b = medianMs(floor), c = medianMs(qtSave), w = medianMs(replace);
    std::printf("%4d x %-4d  (a) %6.3f ms  (b) %6.3f ms  (c) %6.3f ms  a/b %.2f (goal <= 1.3)  "
                "a/c %.2f (goal <= 1.0)  (w) %6.3f ms  (a-w)/b %.2f\n",
                width, height, a, b, c, a / b, a / c, w, (a - w) / b);
}

} // namespace

int main(int argc, char** argv)
{
    // Drawing the page needs fonts, not a screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Files go where the program writes its snapshots: a folder under the current directory.
    QTemporaryDir folder(QStringLiteral("bench_snapshot-XXXXXX"));
    if (!folder.isValid())
        return 1;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
    measure(498, 153, folder.path(), rounds);
    measure(1920, 1080, folder.path(), rounds);
    return 0;
}
