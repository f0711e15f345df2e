#include "monitor/MonitorControls.h"

#include "core/Handlers.h"
#include "core/IntegerText.h"
#include "core/PumpDelay.h"
#include "monitor/BrowserView.h"
#include "monitor/KeyPressFilter.h"
#include "monitor/WebAddress.h"
#include "widgets/MessageBoxes.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace korvane {

MonitorControls::MonitorControls(QWidget& window, const MonitorWidgets& widgets, MonitorState& state,
                                 QTimer& timer1)
    : m_window(window), m_widgets(widgets), m_state(state), m_timer1(timer1)
{
    connectHandlers();
}

void MonitorControls::connectHandlers()
{
    connect(m_widgets.Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
    connect(m_widgets.Button4, &QPushButton::clicked, this, guarded([this] { Button4Click(); }));
    connect(m_widgets.Button5, &QPushButton::clicked, this, guarded([this] { Button5Click(); }));
    connect(m_widgets.Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));
    connect(m_widgets.Button3, &QPushButton::clicked, this, guarded([this] { Button3Click(); }));
    connect(m_widgets.WebBrowser1, &BrowserView::documentComplete, this,
            guarded([this] { WebBrowser1DocumentComplete(); }));
    // The filters run each character through runHandler themselves.
    new KeyPressFilter(
        m_widgets.edt1, [this](QChar& key) { edt1KeyPress(key); }, this);
    new KeyPressFilter(
        m_widgets.edt2, [this](QChar& key) { edt2KeyPress(key); }, this);
}

void MonitorControls::showMessage(const QString& text)
{
    showInformationBox(&m_window, text);
}

void MonitorControls::setEnabled(std::initializer_list<QWidget*> widgets, bool enabled)
{
    for (QWidget* widget : widgets)
        widget->setEnabled(enabled);
}

void MonitorControls::Button1Click()
{
    const std::optional<QUrl> address = webAddressFromUserInput(m_widgets.Edit3->text());
    if (!address) {
        showMessage(QStringLiteral("网址无效：请输入以 http:// 或 https:// 开头的网页地址。"));
        return;
    }
    m_state.PageLoaded = 0;
    // The scrolled elements belong to the page that is being left.
    m_state.ScrolledElements.clear();
    m_widgets.WebBrowser1->navigate(*address);
    showMessage(QStringLiteral("请选截图大小然后点保存坐标！"));
}

void MonitorControls::WebBrowser1DocumentComplete()
{
    m_state.PageLoaded = 1;
}

void MonitorControls::Button4Click()
{
    BrowserView* browser = m_widgets.WebBrowser1;
    if (!browser->hasDocument())
        return;
    const std::optional<QSize> extents = browser->bodyScrollExtents();
    if (!extents) {
        showMessage(QStringLiteral("网页还没有打开完成或不是普通网页，无法保存坐标。"));
        return;
    }
    m_state.MonitorDocument = browser->page();
    m_state.DocScrollHeight = extents->height();
    m_state.DocScrollWidth = extents->width();
    // The element that really scrolls: in quirks mode the body, whose offsets the root element does not show.
    const QPoint offsets = browser->scrollOffsets();
    // Pages that keep html and body still scroll a container instead: the document's offsets alone
    // would bring the capture back to the container's top.
    m_state.ScrolledElements = browser->scrolledChainAtCentre();
    m_widgets.Edit1->setText(QString::number(offsets.y()));
    m_widgets.Edit2->setText(QString::number(offsets.x()));
    setEnabled({m_widgets.Edit1, m_widgets.Edit2, m_widgets.WebBrowser1, m_widgets.Panel1, m_widgets.Button4},
               false);
}

void MonitorControls::Button5Click()
{
    setEnabled({m_widgets.Edit1, m_widgets.Edit2}, true);
    m_widgets.Edit1->setText(QStringLiteral("0"));
    m_widgets.Edit2->setText(QStringLiteral("0"));
    m_state.ScrolledElements.clear();
    setEnabled({m_widgets.WebBrowser1, m_widgets.Panel1, m_widgets.Button4}, true);
    m_timer1.stop();
    emit watchEnded();
}

void MonitorControls::Button2Click()
{
    const qint32 interval = StrToInt(m_widgets.edt1->text());
    if (interval < MinIntervalSeconds) {
        showMessage(QStringLiteral("因为打开网站需要时间！监视时间最好大于30秒"));
        return;
    }
    if (interval > MaxIntervalSeconds) {
        showMessage(QStringLiteral("监视时间不能大于2147483秒！"));
        return;
    }
    if (StrToInt(m_widgets.edt2->text()) < MinPageOpenSeconds) {
        showMessage(QStringLiteral("因为打开网站需要时间！打开时间最好大于10秒"));
        return;
    }
    const int intervalMs = interval * 1000;
    // A running timer with the same interval keeps its rhythm; a new interval starts it afresh.
    if (m_timer1.interval() != intervalMs)
        m_timer1.setInterval(intervalMs);
    if (!m_timer1.isActive())
        m_timer1.start();
    setEnabled({m_widgets.Button2, m_widgets.edt1, m_widgets.edt2}, false);
    emit monitoringStarted();
}

void MonitorControls::Button3Click()
{
    m_timer1.stop();
    emit watchEnded();
    m_widgets.Button3->setText(QStringLiteral("等待线程"));
    PumpDelay(m_stopWaitMs);
    setEnabled({m_widgets.Edit1, m_widgets.Edit2, m_widgets.WebBrowser1, m_widgets.Panel1, m_widgets.Button2,
                m_widgets.Button4, m_widgets.edt1, m_widgets.edt2},
               true);
    m_widgets.Button3->setText(QStringLiteral("结束"));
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
