#pragma once

#include <QWidget>

class QCheckBox;
class QTimeEdit;

namespace korvane {

// 设置: the options the user turns on, each off until then. Every box shows the option as it stands
// now, also when it was changed elsewhere (the alert option lives in 收入历史 as well).
class SettingsWindow : public QWidget
{
    Q_OBJECT
public:
    // launcher is what the login entry starts: the launcher beside the program, as the menu does.
    // alertChannels, when given, holds the options of the alerts sent to the user's phone and team;
    // backgroundWatches, when given, the pages watched beside the main tab's.
    explicit SettingsWindow(const QString& launcher, QWidget* alertChannels = nullptr,
                            QWidget* backgroundWatches = nullptr, QWidget* parent = nullptr);

    // Reads every option anew and shows the window in front, where and as large as the user left it,
    // within the screen; the first time as large as its contents ask.
    void showWindow();

    QCheckBox* resumeWatch() const { return m_resumeWatch; }
    QCheckBox* startAtLogin() const { return m_startAtLogin; }
    QCheckBox* alertOnlyOnChange() const { return m_alertOnlyOnChange; }
    // 每日汇报 and the time of day it goes.
    QCheckBox* dailyReport() const { return m_dailyReport; }
    QTimeEdit* dailyReportTime() const { return m_dailyReportTime; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void showOptions();
    // Where the window opens: as the user left it, else as large as its contents ask, within the screen.
    void place();
    void keepGeometry();

    QString m_launcher;
    QCheckBox* m_resumeWatch = nullptr;
    QCheckBox* m_startAtLogin = nullptr;
    QCheckBox* m_alertOnlyOnChange = nullptr;
    QCheckBox* m_dailyReport = nullptr;
    QTimeEdit* m_dailyReportTime = nullptr;
};

} // namespace korvane
