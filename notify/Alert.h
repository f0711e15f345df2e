#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace korvane {

// One figure of a capture as it is sent: its label and unit stay empty until the history names them.
struct AlertFigure
{
    QString label;
    double value = 0;
    QString unit;
};

// What one alerting capture sends to the user's phone and team.
struct Alert
{
    QDateTime time;
    QString stamp;
    // The watched page's address: it goes into message bodies only, never into an address we call.
    QString page;
    QList<AlertFigure> figures;
    bool changed = true;
    // The snapshot's JPEG file; empty or gone means the alert goes without its picture.
    QString picture;

    // The queue on disk keeps alerts in this form.
    QJsonObject toJson() const;
    static Alert fromJson(const QJsonObject& object);
};

// The sample that each channel's 测试 button sends.
Alert sampleAlert(const QString& picture);

// One figure as the message shows it: label, value, unit.
QString figureText(const AlertFigure& figure);

// The message of one or several alerts merged within a minute: plain lines, or markdown for the chat
// robots that show it.
QString alertTitle(const QList<Alert>& alerts);
QString alertText(const QList<Alert>& alerts, bool markdown);

} // namespace korvane
