/*
 * Builds the record of one capture from its snapshot file and cuts its text to the kept size.
 * capturedPage fills the time, stamp, absolute path and page, and counts the file as written only
 * when it exists and is not the earlier file. setShownText sets the joined text and the nodes
 * together. keptPart cuts the text to MaxTextBytesKept UTF-8 bytes, then cuts the nodes to the
 * text's length.
 */
#include "core/CapturedPage.h"

#include "core/CaptureStamp.h"
#include "core/PageAddress.h"

#include <QFileInfo>

namespace korvane {

namespace {
// How many UTF-16 code units of text fit into bytes of UTF-8.
qsizetype fittingLength(QStringView text, qsizetype bytes)
{
    qsizetype used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size();
        // UTF-8 bytes per code unit: a surrogate pair takes 4, and a lone high surrogate at the
        // end counts as 3. For example, with "é€" and 4 bytes, é uses 2 and € would reach 5, so 1
        // is returned.
        const int size = c < 0x80 ? 1 : c < 0x800 ? 2 : pair ? 4 : 3;
        if (used + size > bytes)
            return i;
        used += size;
        // Skips the low half of a pair so that it is not counted again; a cut therefore never
        // splits a pair.
        i += pair ? 1 : 0;
    }
    return text.size();
}
} // namespace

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
        capture.notWrittenReason = folderWritable(snapshot.absolutePath()).error();
    return capture;
}

void setShownText(CapturedPage& capture, std::optional<QList<ShownText>> shown)
{
    if (!shown)
        return;
    capture.text = joinedText(*shown);
    capture.shown = std::move(*shown);
}

CapturedPage keptPart(const CapturedPage& capture)
{
    CapturedPage kept = capture;
    // A UTF-16 code unit never takes more than 3 UTF-8 bytes, so a text of at most 21845 units
    // always fits and is not counted.
    if (kept.text && kept.text->size() > MaxTextBytesKept / 3)
        kept.text->truncate(fittingLength(*kept.text, MaxTextBytesKept));
    qsizetype room = kept.text ? kept.text->size() : 0;
    for (qsizetype i = 0; i < kept.shown.size(); ++i) {
        ShownText& node = kept.shown[i];
        if (room <= 0) {
            kept.shown.resize(i);
            break;
        }
        if (node.text.size() > room)
            node.text.truncate(room);
        // The 1 stands for the newline joinedText puts after each node. Once the room is used up,
        // the remaining nodes are dropped.
        room -= node.text.size() + 1;
    }
    return kept;
}

} // namespace korvane
