#pragma once

#include "notify/Channels.h"

namespace korvane {

// Sends the alerts as one e-mail over SMTP with libcurl: STARTTLS required, or TLS from the first byte;
// the last alert's picture attached. Blocks until the server has answered: call it off the GUI thread.
SendAnswer sendMail(const ChannelConfig& config, const QList<Alert>& alerts);

} // namespace korvane
