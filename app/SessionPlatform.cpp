#include "app/SessionPlatform.h"

#include <QProcessEnvironment>

namespace korvane {

QByteArray platformForSession(const QProcessEnvironment& environment)
{
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return {};
    const bool wayland = environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland") ||
                         !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    return wayland ? QByteArrayLiteral("xcb;wayland") : QByteArray();
}

} // namespace korvane
