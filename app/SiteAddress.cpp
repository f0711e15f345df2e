#include "app/SiteAddress.h"

namespace korvane {

namespace {
QString& host()
{
    static QString value = QStringLiteral(KORVANE_SITE_HOST);
    return value;
}
} // namespace

void setSiteHost(const QString& newHost)
{
    host() = newHost;
}

QString newsPageAddress()
{
    return QStringLiteral("http://") + host() + QStringLiteral("/korvane/news.asp");
}

QString infoPageAddress()
{
    return QStringLiteral("http://") + host() + QStringLiteral("/korvane/");
}

QString siteRootAddress()
{
    return QStringLiteral("http://") + host();
}

} // namespace korvane
