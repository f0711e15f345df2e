#include "popup/TForm2.h"

#include "core/Handlers.h"
#include "core/PictureFile.h"
#include "core/WatchId.h"
#include "popup/PopupGeometry.h"
#include "popup/ReasonLine.h"
#include "popup/WindowFrame.h"
#include "widgets/WindowFont.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>

namespace korvane {

namespace {

const QPoint kDesignedPosition(420, 365);

// The primary screen's work area, asked for anew at every use: the taskbar may move between two reads.
QRect workArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

TForm2::TForm2(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setupUi(this);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(size());
    setFont(windowFont());
    m_frame = new WindowFrame(this);
    m_frame->setOuterPosition(kDesignedPosition);
    Image1->installEventFilter(this);
    m_reasonLine = new ReasonLine(Image1);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    // A click: the left button let go over the picture it was pressed on.
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        const auto* release = static_cast<QMouseEvent*>(event);
        if (release->button() == Qt::LeftButton && Image1->rect().contains(release->position().toPoint()))
            emit pictureClicked();
    }
    return QWidget::eventFilter(watched, event);
}

void TForm2::showEvent(QShowEvent* event)
{
    // The designed position is the frame's. Placed again now, just before the window is mapped, with the
    // best guess of the frame's size that there is by then.
    if (!m_shownBefore) {
        m_shownBefore = true;
        runHandler([this] { m_frame->setOuterPosition(kDesignedPosition); });
    }
    QWidget::showEvent(event);
}

void TForm2::resizeEvent(QResizeEvent* event)
{
    // The window system may keep the window shorter than the picture, or make it so later.
    runHandler([this] { placeReasonLine(); });
    QWidget::resizeEvent(event);
}

void TForm2::placeReasonLine()
{
    m_reasonLine->lieOver(Image1->rect() & rect().translated(-Image1->pos()));
}

void TForm2::ShowCapturePopup(const QString& captureStamp, const QString& reason)
{
    ShowCapture(loadPictureFile(WatchId::mainTab().snapshotPath(captureStamp)), reason);
}

void TForm2::ShowCapture(const QImage& picture, const QString& reason)
{
    Image1->setPixmap(QPixmap::fromImage(picture));
    Image1->resize(picture.size());
    m_reasonLine->setReason(reason);
    placeReasonLine();

    const QSize outer = popupOuterSize(Image1->size());
    m_frame->setOuterHeight(outer.height());
    m_frame->setOuterWidth(outer.width());
    show();
    raise();
    m_frame->setOuterTop(popupStartTop(workArea()));

    while (popupEndTop(workArea(), Image1->height()) < m_frame->outerTop()) {
        // Only a window the window system kept shorter than the picture grows; stop where it refuses.
        while (m_frame->outerHeight() < Image1->height()) {
            const int height = m_frame->outerHeight();
            m_frame->setOuterHeight(height + 1);
            if (m_frame->outerHeight() <= height)
                break;
        }
        m_frame->setOuterTop(m_frame->outerTop() - 1);
        m_frame->setOuterLeft(popupLeft(workArea(), m_frame->outerWidth()));
    }
}

} // namespace korvane
