#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace korvane {

// The web page a user means by what they typed: "example.com/x" opens as http. Only http and https
// pages with a host are watched; anything else (empty text, a bare "http://", "javascript:" or an
// unknown scheme) is no address.
std::optional<QUrl> webAddressFromUserInput(const QString& text);

} // namespace korvane
