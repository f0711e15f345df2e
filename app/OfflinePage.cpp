#include "app/OfflinePage.h"

#include "core/Handlers.h"
#include "monitor/BrowserView.h"

#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

namespace korvane {

QUrl offlinePageAddress()
{
    return QUrl(QStringLiteral("qrc:/offline.html"));
}

void showOfflinePageOnFailure(BrowserView& pane)
{
    QObject::connect(pane.page(), &QWebEnginePage::loadingChanged, &pane,
                     [&pane](const QWebEngineLoadingInfo& loading) {
                         runHandler([&] {
                             // The built-in page failing would otherwise replace itself again and again.
                             if (loading.status() != QWebEngineLoadingInfo::LoadFailedStatus ||
                                 !loading.isErrorPage() || loading.url() == offlinePageAddress())
                                 return;
                             // Once the engine has finished reporting the failed load.
                             QTimer::singleShot(0, &pane,
                                                guarded([&pane] { pane.navigate(offlinePageAddress()); }));
                         });
                     });
}

} // namespace korvane
