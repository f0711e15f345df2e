#pragma once

#include "core/Figures.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

// A figure's name from one capture of a page to the next: its unit, its label, and which of the page's
// figures with that label and unit it is, 1 for the first. Written "1:¥:今日收入".
QString figureKey(const QString& label, const QString& unit, int occurrence);
// The key of each figure, in order.
QStringList figureKeys(const QList<Figure>& figures);
// A key taken apart; nullopt for a text that is no key.
struct KeyParts
{
    QString occurrence;
    QString unit;
    QString label;
};
std::optional<KeyParts> keyParts(const QString& key);
// What the user reads for a key: "今日收入（¥）", "今日收入（¥）2" for a second one, "数字3" for the third
// figure without a label.
QString keyCaption(const QString& key);

// The keys of the money figures, in order.
QStringList moneyKeys(const QList<Figure>& figures);
// What a watch's captures of a page showed lately: the figures of the newest, and the newest figures that
// held money.
struct RecentFigures
{
    QList<Figure> latest;
    QList<Figure> latestWithMoney;

    // Takes in the figures of a capture older than those taken in so far, going back in time.
    void addOlder(const QList<Figure>& figures);
};
// The figures a watch's capture is judged by, and that its alert carries: the user's choice; else the
// money figures; else, on a page that has lost its money figures (a login page, an error page), the
// money figures it showed last, whatever other numbers it shows now; else every figure.
QStringList trackedKeys(const QStringList& chosen, const RecentFigures& recent);
// The user's choice for the main tab's watch of a page, in the order chosen; empty while the user has not
// chosen. With a background watch's id, that watch's choice, whatever its page.
QStringList chosenTracked(const QString& page, const QString& watch = QString());
// Keeps the user's choice, as chosenTracked() reads it; an empty choice goes back to the default.
void setChosenTracked(const QString& page, const QStringList& keys, const QString& watch = QString());

struct TrackedComparison
{
    // At least one tracked figure is on the capture.
    bool found = false;
    // A tracked figure differs from the previous capture's, or the previous capture was not read.
    bool changed = true;
};
TrackedComparison compareTracked(const QStringList& tracked, const QList<Figure>& figures,
                                 const std::optional<QList<Figure>>& previous);

} // namespace korvane
