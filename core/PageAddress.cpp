#include "core/PageAddress.h"

#include <QUrl>

namespace korvane {

QString pageWithoutLogin(const QString& address)
{
    QUrl url(address);
    if (!url.isValid() || url.userInfo().isEmpty())
        return address;
    url.setUserInfo(QString());
    return url.toString();
}

} // namespace korvane
