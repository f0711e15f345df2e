#include "settings/SettingsWindow.h"

#include "core/DayReport.h"
#include "core/Handlers.h"
#include "core/Settings.h"
#include "settings/LoginStart.h"
#include "widgets/WindowFont.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace korvane {

SettingsWindow::SettingsWindow(const QString& launcher, QWidget* alertChannels, QWidget* backgroundWatches,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), m_launcher(launcher)
{
    setWindowTitle(QStringLiteral("设置"));
    setFont(windowFont());

    auto* layout = new QVBoxLayout(this);
    auto* unattended = new QGroupBox(QStringLiteral("无人值守"), this);
    auto* unattendedLayout = new QVBoxLayout(unattended);
    m_resumeWatch = new QCheckBox(QStringLiteral("启动时继续上次的监视"), unattended);
    m_startAtLogin = new QCheckBox(QStringLiteral("登录时启动 Korvane"), unattended);
    // Each box as wide as its text, wherever the list below widens 设置: a click is taken on the box and
    // its text only.
    unattendedLayout->addWidget(m_resumeWatch, 0, Qt::AlignLeft);
    unattendedLayout->addWidget(m_startAtLogin, 0, Qt::AlignLeft);
    layout->addWidget(unattended);

    auto* alerts = new QGroupBox(QStringLiteral("提醒"), this);
    auto* alertsLayout = new QVBoxLayout(alerts);
    m_alertOnlyOnChange = new QCheckBox(QStringLiteral("仅在数字变化时提醒"), alerts);
    alertsLayout->addWidget(m_alertOnlyOnChange, 0, Qt::AlignLeft);
    m_dailyReport = new QCheckBox(QStringLiteral("每日汇报"), alerts);
    m_dailyReport->setToolTip(QStringLiteral("每天在这个时间把各个监视的当天数字和图表发到设置好的手机和团队渠道"));
    m_dailyReportTime = new QTimeEdit(alerts);
    m_dailyReportTime->setDisplayFormat(QStringLiteral("HH:mm"));
    auto* report = new QHBoxLayout;
    report->addWidget(m_dailyReport);
    report->addWidget(m_dailyReportTime);
    report->addStretch();
    alertsLayout->addLayout(report);
    layout->addWidget(alerts);
    if (alertChannels) {
        auto* elsewhere = new QGroupBox(QStringLiteral("发送到手机和团队"), this);
        auto* elsewhereLayout = new QVBoxLayout(elsewhere);
        auto* scroll = new QScrollArea(elsewhere);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(alertChannels);
        // Room for a channel or two at least: 设置 as a whole still fits a small screen.
        scroll->setMinimumHeight(200);
        elsewhereLayout->addWidget(scroll);
        layout->addWidget(elsewhere, 1);
    } else {
        layout->addStretch();
    }
    // Last, so that the options above stay where they always were.
    if (backgroundWatches) {
        auto* watches = new QGroupBox(QStringLiteral("同时监视的网页"), this);
        auto* watchesLayout = new QVBoxLayout(watches);
        watchesLayout->addWidget(backgroundWatches);
        layout->addWidget(watches);
    }

    connect(m_resumeWatch, &QCheckBox::toggled, this,
            [](bool on) { runHandler([on] { Settings::instance().setValue(Option::ResumeWatch, on); }); });
    connect(m_alertOnlyOnChange, &QCheckBox::toggled, this, [](bool on) {
        runHandler([on] { Settings::instance().setValue(Option::AlertOnlyOnChange, on); });
    });
    connect(m_dailyReport, &QCheckBox::toggled, this,
            [](bool on) { runHandler([on] { Settings::instance().setValue(Option::DailyReport, on); }); });
    connect(m_dailyReportTime, &QTimeEdit::timeChanged, this, [](const QTime& time) {
        runHandler([time] {
            Settings::instance().setValue(Option::DailyReportTime, time.toString(QStringLiteral("HH:mm")));
        });
    });
    // The box shows whether the entry is there: after a failure it goes back to what the file says.
    connect(m_startAtLogin, &QCheckBox::toggled, this, [this](bool on) {
        runHandler([this, on] {
            const auto showEntry = qScopeGuard([this] { showOptions(); });
            setStartAtLogin(on, m_launcher);
        });
    });
    connect(&Settings::instance(), &Settings::changed, this, [this] { showOptions(); });
    // Quitting with 设置 open closes no window: its place is kept all the same.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (isVisible())
            runHandler([this] { keepGeometry(); });
    });
    showOptions();
}

void SettingsWindow::showWindow()
{
    showOptions();
    if (!isVisible())
        place();
    showNormal();
    raise();
    activateWindow();
}

void SettingsWindow::showOptions()
{
    const QSignalBlocker resume(m_resumeWatch), login(m_startAtLogin), alert(m_alertOnlyOnChange),
        report(m_dailyReport), reportTime(m_dailyReportTime);
    m_resumeWatch->setChecked(Settings::instance().value(Option::ResumeWatch));
    m_startAtLogin->setChecked(startsAtLogin());
    m_alertOnlyOnChange->setChecked(Settings::instance().value(Option::AlertOnlyOnChange));
    m_dailyReport->setChecked(Settings::instance().value(Option::DailyReport));
    m_dailyReportTime->setTime(reportTimeOfDay());
}

void SettingsWindow::place()
{
    const QRect kept = Settings::instance().value(Option::SettingsWindowGeometry);
    QScreen* shownOn = kept.isValid() ? QGuiApplication::screenAt(kept.center()) : nullptr;
    if (!shownOn)
        shownOn = parentWidget() ? parentWidget()->screen() : screen();
    const QRect available = shownOn->availableGeometry();
    // A screen smaller than the one it was left on, or another one: it stays in view, its top left
    // corner first where even its smallest size is too large.
    const QSize size =
        (kept.isValid() ? kept.size() : sizeHint()).boundedTo(available.size()).expandedTo(minimumSizeHint());
    if (!kept.isValid()) {
        // Placed by the window manager, as windows are the first time.
        resize(size);
        return;
    }
    const QPoint topLeft(
        std::max(available.left(), std::min(kept.left(), available.right() + 1 - size.width())),
        std::max(available.top(), std::min(kept.top(), available.bottom() + 1 - size.height())));
    setGeometry(QRect(topLeft, size));
}

void SettingsWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimised is still open.
    if (!event->spontaneous())
        runHandler([this] { keepGeometry(); });
}

void SettingsWindow::keepGeometry()
{
    Settings::instance().setValue(Option::SettingsWindowGeometry, geometry());
}

} // namespace korvane
