#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>

#include <optional>

class QWidget;

namespace korvane {

// Reads and sets the outer geometry (frame included) of a fixed-size top-level window, each change
// taking effect at once. The window manager frames a window only some time after it is first shown, so
// until then the frame is taken to be the one the window had last, or else its owner's: the same window
// manager frames both. Should the real frame turn out different, the window is placed again so that its
// outer rectangle is the one asked for.
class WindowFrame : public QObject
{
public:
    // Creates the native window (and its owner's) now, so that every placement is a client-area one.
    explicit WindowFrame(QWidget* window);

    QRect outerGeometry() const;
    int outerTop() const { return outerGeometry().top(); }
    int outerWidth() const { return outerGeometry().width(); }
    int outerHeight() const { return outerGeometry().height(); }

    void setOuterTop(int top);
    void setOuterLeft(int left);
    void setOuterWidth(int width);
    void setOuterHeight(int height);
    void setOuterPosition(const QPoint& topLeft);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMargins margins() const;
    void place(const QRect& outer);
    void adoptRealFrame();

    QWidget* m_window;
    std::optional<QMargins> m_lastRealMargins;
    // The outer rectangle last asked for and the frame it was placed with.
    QRect m_placedOuter;
    QMargins m_placedWith;
};

} // namespace korvane
