#include "history/CapturePreview.h"

#include "core/Handlers.h"
#include "core/PictureFile.h"
#include "history/CaptureListModel.h"
#include "history/HistoryStore.h"

#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

namespace korvane {

namespace {

const QSize kPictureSize(360, 270);

} // namespace

CapturePreview::CapturePreview(const HistoryStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    m_picture = new QLabel(this);
    m_picture->setFixedSize(kPictureSize);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setFrameShape(QFrame::StyledPanel);
    m_caption = new QLabel(QStringLiteral("点击图上的点，查看那次的截图。"), this);
    m_caption->setWordWrap(true);
    m_caption->setFixedWidth(kPictureSize.width());
    m_caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_picture);
    layout->addWidget(m_caption);
    layout->addStretch();
}

void CapturePreview::showNone(const QString& caption)
{
    m_picture->clear();
    m_caption->setText(caption);
}

void CapturePreview::showCapture(const CaptureRow& row)
{
    const QString when = shownTime(row.msecs);
    const CapturePicture picture = m_store.capturePicture(row.id).value_or(CapturePicture());
    const QString file = picture.shownFile();
    // A capture without a picture of its own shows none: never the snapshot file, which by now may hold
    // another capture of the same minute.
    if (picture.state && *picture.state != PictureState::Kept) {
        QString why = pictureMark(picture.state);
        if (*picture.state == PictureState::Cleared)
            why += QStringLiteral("：历史截图超出了占用空间的上限，最早的已删除。");
        else
            why += picture.reason.isEmpty() ? QStringLiteral("。") : QStringLiteral("：%1。").arg(picture.reason);
        showNone(QStringLiteral("%1\n%2").arg(when, why));
        return;
    }
    if (!QFileInfo::exists(file)) {
        showNone(QStringLiteral("%1\n这次截图的文件已经不在了：%2").arg(when, file));
        return;
    }
    QImage image;
    try {
        image = loadPictureFile(file);
    } catch (const Error& error) {
        showNone(QStringLiteral("%1\n这次截图的文件打不开：%2\n%3").arg(when, file, error.text()));
        return;
    }
    m_picture->setPixmap(
        QPixmap::fromImage(image.scaled(kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    const QString read = row.read ? figuresLine(row.figures) : QStringLiteral("（未能读取）");
    m_caption->setText(
        QStringLiteral("%1%2\n数字：%3\n%4")
            .arg(when + (row.notReloaded ? QStringLiteral("（网页没有重新载入）")
                         : row.unproven      ? QStringLiteral("（未证实为最新画面）")
                                             : QString()),
                 row.changed ? QStringLiteral("（有变化）") : QString(), read, file));
}

} // namespace korvane
