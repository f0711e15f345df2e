/*
 * Turns typed text into a watchable web address: only a valid http or https address with a host
 * passes, anything else gives nullopt.
 */
#include "monitor/WebAddress.h"

namespace korvane {

std::optional<QUrl> webAddressFromUserInput(const QString& text)
{
    const QUrl url = QUrl::fromUserInput(text.trimmed());
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (!url.isValid() || !web || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace korvane
