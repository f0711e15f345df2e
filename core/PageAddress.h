#pragma once

#include <QString>

namespace korvane {

// A page's address as the program keeps and sends it: without the user name and password an address
// may carry ("https://user:secret@host/"), which stay in the pane alone. The query stays: the page needs
// it. A text that is no address comes back as it is.
QString pageWithoutLogin(const QString& address);

} // namespace korvane
