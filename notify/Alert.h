#pragma once

#include "core/DayReport.h"
#include "core/Figure.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace korvane {

// What one alerting capture, or the day's report, sends to the user's phone and team.
struct Alert
{
    enum class Kind { Capture, Report };
    Kind kind = Kind::Capture;
    QDateTime time;
    QString stamp;
    // The watch that took the capture or met the problem, by the name it is shown by (watchCaption);
    // empty in a report, which names each of its watches.
    QString watch;
    // The watched page: scheme, host and path only (pageWithoutSecrets). It goes into message bodies
    // only, never into an address we call.
    QString page;
    QList<Figure> figures;
    bool changed = true;
    // The page was loaded anew for this capture; when it was not, the figures may be stale.
    bool reloaded = true;
    // The capture's JPEG file; empty or gone means the alert goes without its picture.
    QString picture;
    // What went wrong, in Chinese: a background watch's problem, for an alert that tells of it rather than
    // of a capture, or why a capture's page did not load; empty for a capture of a page that loaded.
    QString problem;
    // Why the capture alerts: the conditions that fired, in Chinese; empty when it alerts as every capture
    // does.
    QString reason;
    // A report's watches.
    QList<ReportedWatch> report;
    // For the one message that stands for the alerts a channel held through its quiet hours: how many it
    // held, the other fields being the latest one's. 0 for any other alert.
    int held = 0;
    // The sample a channel's 测试 button sends: shaped as a real alert, and saying it is none.
    bool test = false;

    // The queue on disk keeps alerts in this form.
    QJsonObject toJson() const;
    // Checks every field as input from outside: nothing when the time is missing or absurd; figures that
    // are not well formed are left out, texts cut to a sane length, the page stripped of its secrets.
    static std::optional<Alert> fromJson(const QJsonObject& object);
};

// The page's address as scheme, host, port and path: without a user, password, query, fragment or
// ";jsessionid=" parameters, which may carry what lets anyone in.
QString pageWithoutSecrets(const QString& page);

// The name a watch is shown by: its own, or 收入监视 for the main tab's, which has none.
QString watchCaption(const QString& watch);

// The sample that each channel's 测试 button sends.
Alert sampleAlert(const QString& picture);

// How a message shows the alerts: plain lines (e-mail, ntfy), or for the team chats plain or markdown
// lines in which the page's own text can neither mention anyone nor add markup (Feishu's plain text takes
// tags and links too).
enum class TextStyle { Plain, ChatPlain, ChatMarkdown };

// The title of a message holding the alerts: the day's report, or the count of alerts.
QString alertTitle(const QList<Alert>& alerts);
// The message of alerts merged while a channel waited (oldest first), in at most limitBytes of UTF-8:
// the newest alerts whole, the older ones summed up as "另有 N 次提醒" with the range of their times.
// dropped is the number of alerts given up on since the channel's last message, which it reports.
QString alertText(const QList<Alert>& alerts, int dropped, TextStyle style, int limitBytes);

} // namespace korvane
