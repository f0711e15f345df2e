#include "monitor/MonitorControls.h"

#include "app/Handlers.h"
#include "app/PumpDelay.h"
#include "app/TForm1.h"
#include "monitor/IntegerText.h"
#include "monitor/KeyPressFilter.h"
#include "monitor/WebAddress.h"

#include <QMessageBox>
#include <QTimer>

namespace korvane {

MonitorControls::MonitorControls(TForm1& form) : m_form(form)
{
    connectHandlers();
}

void MonitorControls::connectHandlers()
{
    connect(m_form.Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
    connect(m_form.Button4, &QPushButton::clicked, this, guarded([this] { Button4Click(); }));
    connect(m_form.Button5, &QPushButton::clicked, this, guarded([this] { Button5Click(); }));
    connect(m_form.Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));
    connect(m_form.Button3, &QPushButton::clicked, this, guarded([this] { Button3Click(); }));
    connect(m_form.WebBrowser1, &BrowserView::documentComplete, this,
            guarded([this] { WebBrowser1DocumentComplete(); }));
    // The filters run each character through runHandler themselves.
    new KeyPressFilter(
        m_form.edt1, [this](QChar& key) { edt1KeyPress(key); }, this);
    new KeyPressFilter(
        m_form.edt2, [this](QChar& key) { edt2KeyPress(key); }, this);
}

void MonitorControls::showMessage(const QString& text)
{
    QMessageBox::information(&m_form, QStringLiteral("Korvane"), text);
}

void MonitorControls::setEnabled(std::initializer_list<QWidget*> widgets, bool enabled)
{
    for (QWidget* widget : widgets)
        widget->setEnabled(enabled);
}

void MonitorControls::Button1Click()
{
    const std::optional<QUrl> address = webAddressFromUserInput(m_form.Edit3->text());
    if (!address) {
        showMessage(QStringLiteral("网址无效：请输入以 http:// 或 https:// 开头的网页地址。"));
        return;
    }
    m_form.State.PageLoaded = 0;
    m_form.WebBrowser1->navigate(*address);
    showMessage(QStringLiteral("请选截图大小然后点保存坐标！"));
}

void MonitorControls::WebBrowser1DocumentComplete()
{
    m_form.State.PageLoaded = 1;
}

void MonitorControls::Button4Click()
{
    BrowserView* browser = m_form.WebBrowser1;
    if (!browser->hasDocument())
        return;
    const std::optional<QSize> extents = browser->bodyScrollExtents();
    if (!extents) {
        showMessage(QStringLiteral("网页还没有打开完成或不是普通网页，无法保存坐标。"));
        return;
    }
    MonitorState& state = m_form.State;
    state.MonitorDocument = browser->page();
    state.DocScrollHeight = extents->height();
    state.DocScrollWidth = extents->width();
    // The element that really scrolls: in quirks mode the body, whose offsets the root element does not show.
    const QPoint offsets = browser->scrollOffsets();
    m_form.Edit1->setText(QString::number(offsets.y()));
    m_form.Edit2->setText(QString::number(offsets.x()));
    setEnabled({m_form.Edit1, m_form.Edit2, m_form.WebBrowser1, m_form.Panel1, m_form.Button4}, false);
}

void MonitorControls::Button5Click()
{
    setEnabled({m_form.Edit1, m_form.Edit2}, true);
    m_form.Edit1->setText(QStringLiteral("0"));
    m_form.Edit2->setText(QStringLiteral("0"));
    setEnabled({m_form.WebBrowser1, m_form.Panel1, m_form.Button4}, true);
    m_form.Timer1->stop();
}

void MonitorControls::Button2Click()
{
    const qint32 interval = StrToInt(m_form.edt1->text());
    if (interval < MinIntervalSeconds) {
        showMessage(QStringLiteral("因为打开网站需要时间！监视时间最好大于30秒"));
        return;
    }
    if (interval > MaxIntervalSeconds) {
        showMessage(QStringLiteral("监视时间不能大于2147483秒！"));
        return;
    }
    if (StrToInt(m_form.edt2->text()) < MinPageOpenSeconds) {
        showMessage(QStringLiteral("因为打开网站需要时间！打开时间最好大于10秒"));
        return;
    }
    QTimer* timer = m_form.Timer1;
    const int intervalMs = interval * 1000;
    // A running timer with the same interval keeps its rhythm; a new interval starts it afresh.
    if (timer->interval() != intervalMs)
        timer->setInterval(intervalMs);
    if (!timer->isActive())
        timer->start();
    setEnabled({m_form.Button2, m_form.edt1, m_form.edt2}, false);
}

void MonitorControls::Button3Click()
{
    m_form.Timer1->stop();
    m_form.Button3->setText(QStringLiteral("等待线程"));
    PumpDelay(m_stopWaitMs);
    setEnabled({m_form.Edit1, m_form.Edit2, m_form.WebBrowser1, m_form.Panel1, m_form.Button2, m_form.Button4,
                m_form.edt1, m_form.edt2},
               true);
    m_form.Button3->setText(QStringLiteral("结束"));
}

void MonitorControls::refuseNonDigit(QChar& key, const QString& message)
{
    if (key >= u'0' && key <= u'9')
        return;
    key = QChar(0);
    showMessage(message);
}

void MonitorControls::edt1KeyPress(QChar& key)
{
    refuseNonDigit(key, QStringLiteral("只能输入数字,时间最好要大于30秒！"));
}

void MonitorControls::edt2KeyPress(QChar& key)
{
    refuseNonDigit(key, QStringLiteral("只能输入数字,时间最好要大于10秒！"));
}

} // namespace korvane
