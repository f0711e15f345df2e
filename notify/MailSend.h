#pragma once

#include "notify/Channels.h"

namespace korvane {

// Sends the alerts as one e-mail over SMTP with libcurl: STARTTLS required, or TLS from the first byte;
// the last alert's picture attached; dropped alerts reported. Blocks until the server has answered, or
// deadlineMs have passed since the call, whichever comes first: call it off the GUI thread.
SendAnswer sendMail(const ChannelConfig& config, const QList<Alert>& alerts, int dropped, qint64 deadlineMs);

// The Date header's value (RFC 5322): English names and a numeric zone, "+0800", never an abbreviation
// that mail readers take for another zone.
QByteArray mailDate(const QDateTime& time);

} // namespace korvane
