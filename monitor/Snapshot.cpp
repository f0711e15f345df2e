#include "monitor/Snapshot.h"

#include "core/FileWriter.h"
#include "core/Handlers.h"
#include "core/JpegEncoder.h"
#include "monitor/BrowserView.h"

#include <QImage>

#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace korvane {

namespace {
constexpr int SnapshotQuality = 90;

// For each of `count` picture positions, the view position whose pixel it shows, by nearest-neighbour
// sampling: the picture stretches the first `kept` of `source` positions, and the view is drawn scaled
// from its own `view` positions to `source`.
std::vector<int> nearestViewPositions(int count, int kept, int source, int view)
{
    std::vector<int> positions(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const qint64 inSource = (2 * qint64(i) + 1) * kept / (2 * qint64(count));
        positions[static_cast<size_t>(i)] =
            static_cast<int>((2 * inSource + 1) * view / (2 * qint64(source)));
    }
    return positions;
}

// Consecutive picture columns that show consecutive view columns: a slight enlargement is a few long
// runs, each copied at once.
struct ColumnRun
{
    int to;
    int from;
    int length;
};

std::vector<ColumnRun> columnRuns(const std::vector<int>& columns)
{
    std::vector<ColumnRun> runs;
    for (size_t x = 0; x < columns.size(); ++x) {
        if (!runs.empty() && runs.back().from + runs.back().length == columns[x])
            ++runs.back().length;
        else
            runs.push_back({static_cast<int>(x), columns[x], 1});
    }
    return runs;
}

} // namespace

void writeSnapshotFile(const QImage& view, const QString& fileName, int sourceHeight, int sourceWidth,
                       int pictureHeight, int pictureWidth)
{
    if (view.isNull() || sourceWidth <= SnapshotCutEdge || sourceHeight <= SnapshotCutEdge ||
        pictureWidth <= 0 || pictureHeight <= 0)
        throw Error(QStringLiteral("截图区域太小。"));
    // Also keeps absurd sizes from reaching the allocations below.
    if (pictureWidth > JPEG_MAX_DIMENSION || pictureHeight > JPEG_MAX_DIMENSION)
        throw Error(QStringLiteral("截图太大。"));
    const QImage pixels =
        view.format() == QImage::Format_RGB32 ? view : view.convertToFormat(QImage::Format_RGB32);
    if (pixels.isNull())
        throw Error(QStringLiteral("内存不足，无法保存图片。"));

    // The stretched picture goes to the encoder row by row; an enlarged picture repeats rows, and each
    // is built once.
    const std::vector<ColumnRun> runs = columnRuns(
        nearestViewPositions(pictureWidth, sourceWidth - SnapshotCutEdge, sourceWidth, pixels.width()));
    const std::vector<int> rows =
        nearestViewPositions(pictureHeight, sourceHeight - SnapshotCutEdge, sourceHeight, pixels.height());
    std::vector<QRgb> line(static_cast<size_t>(pictureWidth));
    int lineFrom = -1;
    const auto pictureRow = [&](int row) -> const QRgb* {
        const int from = rows[static_cast<size_t>(row)];
        if (from != lineFrom) {
            const auto* source = reinterpret_cast<const QRgb*>(pixels.constScanLine(from));
            for (const ColumnRun& run : runs)
                std::memcpy(&line[static_cast<size_t>(run.to)], source + run.from,
                            static_cast<size_t>(run.length) * sizeof(QRgb));
            lineFrom = from;
        }
        return line.data();
    };
    // Encoded in full before the file is touched.
    const QByteArray jpeg = encodeJpeg(pictureWidth, pictureHeight, SnapshotQuality, pictureRow);
    // The user's picture: the umask's modes. A failure leaves an earlier file of that name as it was.
    if (const Expected<> written = writeFileAtomically(fileName, jpeg, FileAccess::Usual); !written)
        throw Error(written.error());
}

SnapshotOutcome SaveBrowserSnapshot(BrowserView* browser, const QString& fileName, int sourceHeight,
                                    int sourceWidth, int pictureHeight, int pictureWidth)
{
    SnapshotOutcome outcome;
    if (!browser) {
        outcome.grabFailure = QStringLiteral("没有网页窗格，无法截图。");
        return outcome;
    }
    if (sourceWidth <= SnapshotCutEdge || sourceHeight <= SnapshotCutEdge) {
        outcome.grabFailure =
            QStringLiteral("网页窗格太小（宽和高都要超过 %1 像素），无法截图。").arg(SnapshotCutEdge);
        return outcome;
    }
    RenderedView view;
    try {
        view = browser->renderView();
    } catch (const Error& error) {
        outcome.grabFailure = error.text();
        return outcome;
    } catch (...) {
        outcome.grabFailure = QStringLiteral("无法截取网页窗格的画面，本次没有截图。");
        return outcome;
    }
    try {
        writeSnapshotFile(view.pixels, fileName, sourceHeight, sourceWidth, pictureHeight, pictureWidth);
        outcome.written = true;
        outcome.proven = view.proven;
    } catch (...) {
        // The caller learns of a failure to write only by the missing file.
    }
    return outcome;
}

} // namespace korvane
