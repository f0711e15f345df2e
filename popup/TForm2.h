#pragma once

#include "ui_TForm2.h"

#include <QWidget>

namespace korvane {

class ReasonLine;
class WindowFrame;

// The capture popup: a dialog-framed window owned by the main window that stays above ordinary windows
// and never takes the focus. Hidden until the first capture is shown; closing it only hides it.
class TForm2 : public QWidget, public Ui_TForm2
{
    Q_OBJECT
public:
    explicit TForm2(QWidget* owner);

    // Shows the snapshot "tupian/<captureStamp>.jpg" and slides the popup up from the bottom of the work
    // area to its bottom-right corner, with the reason the capture alerts over the bottom of the picture
    // (none for an empty one). Neither waits nor dispatches events. Throws Error when the file cannot be
    // loaded, leaving the popup as it was.
    void ShowCapturePopup(const QString& captureStamp, const QString& reason = QString());
    // The same for a picture already loaded.
    void ShowCapture(const QImage& picture, const QString& reason);

    const ReasonLine* reasonLine() const { return m_reasonLine; }

signals:
    // The user clicked the picture.
    void pictureClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeReasonLine();

    WindowFrame* m_frame = nullptr;
    ReasonLine* m_reasonLine = nullptr;
    bool m_shownBefore = false;
};

} // namespace korvane
