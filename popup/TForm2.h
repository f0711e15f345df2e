#pragma once

#include "ui_TForm2.h"

#include <QWidget>

namespace korvane {

class WindowFrame;

// The capture popup: a dialog-framed window owned by the main window that stays above ordinary windows
// and never takes the focus. Hidden until the first capture is shown; closing it only hides it.
class TForm2 : public QWidget, public Ui_TForm2
{
    Q_OBJECT
public:
    explicit TForm2(QWidget* owner);

    // Shows the snapshot "tupian/<captureStamp>.jpg" and slides the popup up from the bottom of the work
    // area to its bottom-right corner. Neither waits nor dispatches events. Throws Error when the file
    // cannot be loaded, leaving the popup as it was.
    void ShowCapturePopup(const QString& captureStamp);
    // The same for the picture file, wherever it lies.
    void ShowCapturePicture(const QString& file);

signals:
    // The user clicked the picture.
    void pictureClicked();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowFrame* m_frame = nullptr;
    bool m_shownBefore = false;
};

} // namespace korvane
