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

    // Lays the line over the bottom of the picture with the reason, or hides it for an empty one.
    void showReason(const QString& reason);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_reason;
};

} // namespace korvane
