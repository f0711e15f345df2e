#include "core/CapturedPage.h"

#include "core/CaptureStamp.h"
#include "core/PageAddress.h"

#include <QFileInfo>

namespace korvane {

CapturedPage capturedPage(const QDateTime& takenAt, const QString& file,
                          const std::optional<FileIdentity>& earlierFile, const QString& address)
{
    const QFileInfo snapshot(file);
    CapturedPage capture;
    capture.takenAt = takenAt;
    capture.stamp = formatCaptureStamp(takenAt);
    capture.file = snapshot.absoluteFilePath();
    capture.page = pageWithoutLogin(address);
    // The snapshot keeps its failures to itself: a file that is missing or unchanged tells of one.
    capture.written = fileIdentity(file);
    if (capture.written && earlierFile && capture.written->sameFile(*earlierFile))
        capture.written.reset();
    if (!capture.written)
        capture.notWrittenReason = folderWriteProblem(snapshot.absolutePath());
    return capture;
}

void setShownText(CapturedPage& capture, std::optional<QList<ShownText>> shown)
{
    if (!shown)
        return;
    capture.text = joinedText(*shown);
    capture.shown = std::move(*shown);
}

} // namespace korvane
