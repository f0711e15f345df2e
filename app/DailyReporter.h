#pragma once

#include "core/WatchId.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace korvane {

class HistoryStore;
class Notifier;

// 每日汇报: once a day, at the time the user set, sends every channel how each watch's day went: its tracked
// figures at the day's last capture, their change since the first and against the same time yesterday,
// and a picture of the day's charts. A report whose time passed while the program was not running goes at
// the next start, once. Runs on a timer of its own, beside the captures, and only while the user wants it.
class DailyReporter : public QObject
{
    Q_OBJECT
public:
    // A watch to report on, and its page.
    struct WatchPage
    {
        WatchId watch;
        QString page;
    };
    using WatchList = std::function<QList<WatchPage>()>;

    // Checks at once whether a report is due. The reports go by the program's clock.
    DailyReporter(HistoryStore& history, Notifier& notifier, WatchList watches, QObject* parent = nullptr);

    // Sends the report that is due, if any, and waits for the next.
    void check();

private:
    void send(const QDate& day, const QTime& time);

    HistoryStore& m_history;
    Notifier& m_notifier;
    WatchList m_watches;
    QTimer m_timer;
};

} // namespace korvane
