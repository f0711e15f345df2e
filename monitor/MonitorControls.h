#pragma once

#include "monitor/MonitorState.h"
#include "monitor/MonitorWidgets.h"

#include <QObject>

#include <initializer_list>

class QChar;
class QTimer;
class QWidget;

namespace korvane {

// The handlers of the monitor controls: open the page, save and reset the coordinates to capture, start
// and stop monitoring, the digit filters of the two intervals, and marking the monitor page loaded.
// They leave their results in the monitor state and in the text of the window's fields.
class MonitorControls : public QObject
{
    Q_OBJECT
public:
    // window parents the message boxes; timer1 is the monitoring timer that Start and Stop arm and stop.
    MonitorControls(QWidget& window, const MonitorWidgets& widgets, MonitorState& state, QTimer& timer1);

    void Button1Click();
    void Button4Click();
    void Button5Click();
    void Button2Click();
    void Button3Click();
    void edt1KeyPress(QChar& key);
    void edt2KeyPress(QChar& key);
    void WebBrowser1DocumentComplete();

    // Shorter intervals would reload the page before it has opened.
    static constexpr qint32 MinIntervalSeconds = 30;
    static constexpr qint32 MinPageOpenSeconds = 10;
    // The interval in milliseconds must stay a signed 32-bit number.
    static constexpr qint32 MaxIntervalSeconds = 2147483;
    static constexpr qint32 StopWaitMs = 10000;

    // Lets tests shorten Stop's wait.
    void setStopWaitMs(qint32 milliseconds) { m_stopWaitMs = milliseconds; }

signals:
    // Start armed the monitoring timer.
    void monitoringStarted();
    // Stop or Reset coordinates ended the watch.
    void watchEnded();

private:
    void connectHandlers();
    void refuseNonDigit(QChar& key, const QString& message);
    void showMessage(const QString& text);
    static void setEnabled(std::initializer_list<QWidget*> widgets, bool enabled);

    QWidget& m_window;
    MonitorWidgets m_widgets;
    MonitorState& m_state;
    QTimer& m_timer1;
    qint32 m_stopWaitMs = StopWaitMs;
};

} // namespace korvane
