#pragma once

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvane {

class BrowserView;

// The widgets of the main window's income monitor tab that the monitor classes use, under their designer
// names. The main window fills it from its layout; the widgets belong to the window.
struct MonitorWidgets
{
    // The address to open, and the button that opens it.
    QLineEdit* Edit3 = nullptr;
    QPushButton* Button1 = nullptr;
    // The saved offsets, down and to the right; Save, Reset.
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    // The monitoring interval and the page-open time, seconds; Start, Stop.
    QLineEdit* edt1 = nullptr;
    QLineEdit* edt2 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    // The capture frame, the monitor browser inside it, and the preview of the latest snapshot.
    QFrame* Panel1 = nullptr;
    BrowserView* WebBrowser1 = nullptr;
    QLabel* Image1 = nullptr;
};

} // namespace korvane
