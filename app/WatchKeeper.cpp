#include "app/WatchKeeper.h"

#include "app/TForm1.h"
#include "core/Handlers.h"
#include "core/IntegerText.h"
#include "core/Settings.h"
#include "monitor/MonitorControls.h"
#include "monitor/MonitoringCycle.h"

#include <QTimer>

#include <utility>

namespace korvane {

WatchKeeper::WatchKeeper(TForm1& form) : QObject(&form), m_form(form)
{
    connect(form.Monitor.get(), &MonitorControls::monitoringStarted, this, [this] { storeIfRunning(); });
    connect(form.Monitor.get(), &MonitorControls::watchEnded, this, [this] { forget(); });
    connect(&Settings::instance(), &Settings::changed, this, [this](const QString& key) {
        if (key != QLatin1String(Option::ResumeWatch.key))
            return;
        if (Settings::instance().value(Option::ResumeWatch))
            storeIfRunning();
        else
            forget();
    });
}

std::optional<Watch> WatchKeeper::currentWatch() const
{
    Watch watch;
    watch.address = m_form.WebBrowser1->url();
    watch.frame = m_form.Panel1->geometry();
    try {
        watch.down = StrToInt(m_form.Edit1->text());
        watch.right = StrToInt(m_form.Edit2->text());
        watch.intervalSeconds = StrToInt(m_form.edt1->text());
        watch.pageOpenSeconds = StrToInt(m_form.edt2->text());
    } catch (const Error&) {
        return std::nullopt;
    }
    watch.scrolledElements = m_form.State.ScrolledElements;
    watch.scrollExtents = QSize(m_form.State.DocScrollWidth, m_form.State.DocScrollHeight);
    return watch;
}

void WatchKeeper::storeIfRunning()
{
    if (!Settings::instance().value(Option::ResumeWatch) || !m_form.Timer1->isActive())
        return;
    const std::optional<Watch> watch = currentWatch();
    if (watch)
        Settings::instance().setValue(Option::StoredWatch, watchToText(*watch));
    else
        forget();
}

void WatchKeeper::forget()
{
    Settings::instance().reset(Option::StoredWatch);
}

bool WatchKeeper::resumeStoredWatch()
{
    if (!Settings::instance().value(Option::ResumeWatch))
        return false;
    m_resuming = watchFromText(Settings::instance().value(Option::StoredWatch));
    if (!m_resuming)
        return false;
    m_form.sPageControl1->setCurrentWidget(m_form.sTabSheet2);
    m_form.Panel1->setGeometry(m_resuming->frame);
    m_form.Edit3->setText(m_resuming->address.toString());
    m_form.edt1->setText(QString::number(m_resuming->intervalSeconds));
    m_form.edt2->setText(QString::number(m_resuming->pageOpenSeconds));
    // As Open does, without its box: the box asks the user to frame the page, which is framed already.
    m_form.State.PageLoaded = 0;
    m_form.State.ScrolledElements.clear();
    m_form.WebBrowser1->navigate(m_resuming->address);
    // A page that never loads is monitored all the same: every tick then shows what the pane shows.
    m_pageLoaded = connect(m_form.WebBrowser1, &BrowserView::documentComplete, this,
                           guarded([this] { armResumed(); }));
    // The page-open time a tick waits, read from the time just set.
    QTimer::singleShot(m_form.Cycle->pageOpenWaitMs(), this, guarded([this] { armResumed(); }));
    return true;
}

void WatchKeeper::armResumed()
{
    disconnect(m_pageLoaded);
    if (!m_resuming)
        return;
    const Watch watch = *std::exchange(m_resuming, std::nullopt);
    // What Save coordinates leaves behind.
    MonitorState& state = m_form.State;
    state.MonitorDocument = m_form.WebBrowser1->page();
    state.DocScrollHeight = watch.scrollExtents.height();
    state.DocScrollWidth = watch.scrollExtents.width();
    state.ScrolledElements = watch.scrolledElements;
    m_form.Edit1->setText(QString::number(watch.down));
    m_form.Edit2->setText(QString::number(watch.right));
    for (QWidget* widget : {static_cast<QWidget*>(m_form.Edit1), static_cast<QWidget*>(m_form.Edit2),
                            static_cast<QWidget*>(m_form.WebBrowser1), static_cast<QWidget*>(m_form.Panel1),
                            static_cast<QWidget*>(m_form.Button4)})
        widget->setEnabled(false);
    m_form.Monitor->Button2Click();
}

} // namespace korvane
