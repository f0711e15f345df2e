#include "popup/ReasonLine.h"

#include <QFontMetrics>

namespace korvane {

ReasonLine::ReasonLine(QWidget* picture) : QLabel(picture)
{
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 170); color: white;"));
    setContentsMargins(4, 2, 4, 2);
    hide();
}

void ReasonLine::showReason(const QString& reason)
{
    m_reason = reason;
    setToolTip(reason);
    if (reason.isEmpty()) {
        hide();
        return;
    }
    const QWidget* picture = parentWidget();
    const int height = fontMetrics().height() + contentsMargins().top() + contentsMargins().bottom();
    setGeometry(0, picture->height() - height, picture->width(), height);
    elide();
    show();
}

void ReasonLine::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ReasonLine::elide()
{
    setText(fontMetrics().elidedText(m_reason, Qt::ElideRight, contentsRect().width()));
}

} // namespace korvane
