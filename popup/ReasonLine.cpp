#include "popup/ReasonLine.h"

#include <QFontMetrics>

namespace korvane {

ReasonLine::ReasonLine(QWidget* picture) : QLabel(picture)
{
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 170); color: white;"));
    setContentsMargins(4, 2, 4, 2);
    hide();
}

void ReasonLine::setReason(const QString& reason)
{
    m_reason = reason;
    setToolTip(reason);
    elide();
    setVisible(!reason.isEmpty());
}

void ReasonLine::lieOver(const QRect& inSight)
{
    const int height = fontMetrics().height() + contentsMargins().top() + contentsMargins().bottom();
    setGeometry(inSight.left(), inSight.bottom() + 1 - height, inSight.width(), height);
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
