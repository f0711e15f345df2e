#pragma once

#include <QLabel>

namespace korvane {

// Why a popup alerts, in one line laid over the bottom of its picture: white on a dark band that lets the
// picture show through, so that it reads on any picture. Cut short with an ellipsis only where the
// picture is too narrow for it; the whole text is its tooltip.
class ReasonLine : public QLabel
{
    Q_OBJECT
public:
    explicit ReasonLine(QWidget* picture);

    // Shows the reason, or hides the line for an empty one.
    void setReason(const QString& reason);
    // Lays the line over the bottom of the part of the picture in sight, in the picture's coordinates:
    // the window may be kept shorter than the picture.
    void lieOver(const QRect& inSight);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_reason;
};

} // namespace korvane
