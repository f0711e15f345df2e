#include "app/TForm1.h"

#include "app/Handlers.h"
#include "app/Program.h"
#include "app/PumpDelay.h"
#include "app/SiteAddress.h"
#include "app/SkinManager.h"
#include "monitor/CaptureFrame.h"
#include "monitor/MonitorControls.h"
#include "monitor/MonitoringCycle.h"

#include <QCloseEvent>
#include <QMenu>
#include <QTimer>

namespace korvane {

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(544, 586);
    move(336, 134);
    setFont(windowFont());
    WebBrowser1->setKeepRendering(true);

    sSkinManager1 = new SkinManager(this);

    Timer1 = new QTimer(this);
    Timer1->setInterval(20000);
    Timer2 = new QTimer(this);
    Timer2->setInterval(1);
    // The first tick fits the monitor browser into the capture frame; CaptureFrame arms it again whenever
    // the fitting has work.
    Timer2->setSingleShot(true);
    Timer2->start();

    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(QStringLiteral("显示程序"));
    N2 = PopupMenu1->addAction(QStringLiteral("访问官方"));
    N3 = PopupMenu1->addAction(QStringLiteral("退出程序"));
    connect(N3, &QAction::triggered, this, guarded([this] { N3Click(); }));

    Monitor = std::make_unique<MonitorControls>(*this);
    Cycle = std::make_unique<MonitoringCycle>(*this);
    Frame = std::make_unique<CaptureFrame>(*this);

    runHandler([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    runHandler([this] { FormDestroy(); });
}

void TForm1::FormCreate()
{
    sSkinManager1->setSaturation(100);
    sSkinManager1->setHueOffset(360);
    WebBrowser3->navigate(QUrl(newsPageAddress()));
    PumpDelay(1000);
    WebBrowser2->navigate(QUrl(infoPageAddress()));
}

void TForm1::stopAndTerminate()
{
    Timer1->stop();
    requestTerminate();
}

void TForm1::FormClose()
{
    stopAndTerminate();
}

void TForm1::FormDestroy()
{
    stopAndTerminate();
}

void TForm1::N3Click()
{
    stopAndTerminate();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    runHandler([this] { FormClose(); });
    // The window stays on screen until the event loop ends; it is destroyed after that.
    event->ignore();
}

void TForm1::releaseSharedState()
{
    State.MonitorDocument.clear();
    State.CaptureStamp.clear();
}

} // namespace korvane
