#pragma once

#include <QString>

namespace korvane {

// The product web site: one host serves the news page, the information page and the site root.
// The host is fixed when the program is built; tests point it at a server of their own.
void setSiteHost(const QString& host);

QString newsPageAddress();
QString infoPageAddress();
QString siteRootAddress();

} // namespace korvane
