/*
 * Turns alerts into the text and JSON that channels send, and reads the queue's JSON back as input
 * from outside. Each alert becomes a block of lines chosen by its kind (captureLines or
 * reportLines). pageText defuses the page's own text for team chats, and cutToBytes keeps sizes
 * within a channel's limit in UTF-8 bytes. alertText puts the newest blocks after a title and a
 * summary line for the older alerts, so it expects alerts oldest first. toJson writes figures
 * without float noise through figureObject, and fromJson bounds every list and text with the Max
 * constants below and strips the page through pageWithoutSecrets.
 */
#include "notify/Alert.h"

#include "core/CaptureStamp.h"
#include "core/Clock.h"
#include "core/FigureFormat.h"
#include "core/WatchId.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// What one alert may hold, read back from the queue file or handed in: a page's figures fit well within.
constexpr int MaxFigures = 1000;
// These are lengths in QChars, applied with QString::left on reading back: labels, watch names and
// figures' sources at 200, units at 16, pages at 2048 before pageWithoutSecrets, problems and
// reasons at 500.
constexpr int MaxLabelLength = 200;
constexpr int MaxUnitLength = 16;
constexpr int MaxPageLength = 2048;
constexpr int MaxProblemLength = 500;
// Alerts held through quiet hours: a capture every second of a day holds fewer.
constexpr int MaxHeld = 1000 * 1000;

// The time format of a capture's 时间 line and of the summary's range, down to the second.
const QString ShownTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");

int utf8Size(const QString& text)
{
    // Converts the text on each call because channels' limits count bytes, not characters: a
    // common Chinese character counts 3.
    return int(text.toUtf8().size());
}

// The text cut to at most maxBytes of UTF-8, an ellipsis marking the cut; pairs of surrogates stay whole.
QString cutToBytes(const QString& text, int maxBytes)
{
    // Text already within the limit comes back untouched, with no ellipsis added.
    if (utf8Size(text) <= maxBytes)
        return text;
    const QString ellipsis = QStringLiteral("…");
    // The ellipsis takes 3 bytes, so maxBytes 10 leaves 7 bytes of room. For "数字有变化" (15 bytes), 数
    // and 字 fit in 6 bytes and the third character would make 9, so the result is "数字…" at 9
    // bytes. A maxBytes of 3 or less gives an empty string.
    const int room = maxBytes - utf8Size(ellipsis);
    if (room <= 0)
        return QString();
    int used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // A high surrogate followed by another unit moves two units at once, so a 4-byte emoji is
        // kept or dropped whole. A lone high surrogate at the end moves one unit.
        const qsizetype step = text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        const int size = utf8Size(text.mid(end, step));
        if (used + size > room)
            break;
        used += size;
        end += step;
    }
    return text.left(end) + ellipsis;
}

// Text that came from the page (its address, the figures' labels and units) as a team chat shows it:
// on one line, and with the characters that mention people (<at user_id="all">, <@id>, @all) or make
// markdown (links, headings, emphasis) replaced by their full-width look-alikes, so that it reads the
// same and does nothing.
QString pageText(const QString& text, TextStyle style)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // Feishu's plain text takes links, emphasis and tags too.
        const bool defuse = style != TextStyle::Plain && QStringView(u"<>@&[]()*_#`~|\\!").contains(c);
        // Plain text (e-mail, ntfy) keeps these characters. In both chat styles each listed ASCII
        // character moves up by 0xFEE0 to its full-width form, so '@' (U+0040) becomes '＠'
        // (U+FF20).
        if (defuse)
            shown += QChar(char16_t(code + 0xFEE0));
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                 c.category() == QChar::Separator_Paragraph)
            shown += QLatin1Char(' ');
        else
            shown += c;
    }
    // Controls and line or paragraph separators became spaces above. simplified() then folds runs
    // of whitespace into one space and trims, so "a\n\nb" comes out as "a b".
    return shown.simplified();
}

// A change as the report writes it: "+¥200.00", "-¥3.50", "±0".
QString signedChange(double change, const Figure& figure)
{
    // The comparison is with 0, so -0.0 also reads ±0. Otherwise the sign is written here and
    // formatFigure gets only the absolute value.
    if (change == 0)
        return QStringLiteral("±0");
    return (change > 0 ? QStringLiteral("+") : QStringLiteral("-")) +
           formatFigure(std::abs(change), figure.unit, shownDecimals(figure));
}

QString reportedFigureLine(const ReportedFigure& reported, TextStyle style)
{
    // A comparison with no record (nullopt) reads （无记录） in place of a change.
    const auto change = [&](const std::optional<double>& by) {
        return by ? signedChange(*by, reported.figure) : QStringLiteral("（无记录）");
    };
    return pageText(labelledFigure(reported.figure), style) + QStringLiteral("，较当天第一次 ") +
           change(reported.sinceFirst) + QStringLiteral("，较昨天同一时间 ") + change(reported.sinceYesterday);
}

QStringList reportLines(const Alert& alert, TextStyle style)
{
    // A report's block opens with its date only; the time of day is left out.
    QStringList lines{QStringLiteral("每日汇报：") + alert.time.toString(QStringLiteral("yyyy-MM-dd"))};
    if (!alert.problem.isEmpty())
        lines.append(pageText(alert.problem, style));
    for (const ReportedWatch& watch : alert.report) {
        lines.append(pageText(watchCaption(watch.watch), style) + QStringLiteral("：") +
                     pageText(watch.page, style));
        // A watch with no figures that day still gets its caption and page line, followed by
        // 当天没有截图.
        if (watch.figures.isEmpty())
            lines.append(QStringLiteral("当天没有截图"));
        for (const ReportedFigure& figure : watch.figures)
            lines.append(reportedFigureLine(figure, style));
    }
    return lines;
}

// What the message standing for the alerts held through quiet hours is called by.
QString heldTitle(const Alert& alert)
{
    // Used both as a line of the capture block and, after "Korvane ", as the title of a message
    // that holds just this one held alert.
    return QStringLiteral("夜间 %1 次提醒").arg(alert.held);
}

QStringList captureLines(const Alert& alert, TextStyle style)
{
    QStringList figures;
    for (const Figure& figure : alert.figures)
        figures.append(pageText(labelledFigure(figure), style));
    QStringList lines;
    // A held alert states its count first; the rest of the block is the latest held capture's.
    if (alert.held > 0)
        lines.append(heldTitle(alert) + QStringLiteral("，最近一次如下"));
    if (!alert.reason.isEmpty())
        lines.append(QStringLiteral("提醒：") + pageText(alert.reason, style));
    // A watch's problem says so first; with no figures read, it says nothing of them.
    if (!alert.problem.isEmpty())
        lines.append(QStringLiteral("出错：") + pageText(alert.problem, style));
    lines.append(QStringLiteral("时间：") + alert.time.toString(ShownTime));
    if (!alert.watch.isEmpty())
        lines.append(QStringLiteral("监视：") + pageText(alert.watch, style));
    lines.append(QStringLiteral("页面：") + pageText(alert.page, style));
    // With a problem and no figures, both the 数字 line and the changed line are left out. Without a
    // problem, an empty figure list still shows 数字：（未读出）.
    if (alert.problem.isEmpty() || !figures.isEmpty())
        lines << QStringLiteral("数字：") +
                     (figures.isEmpty() ? QStringLiteral("（未读出）") : figures.join(QStringLiteral("，")))
              << (alert.changed ? QStringLiteral("数字有变化") : QStringLiteral("数字未变"));
    if (!alert.reloaded)
        lines.append(QStringLiteral("网页没有重新载入"));
    return lines;
}

QString block(const Alert& alert, TextStyle style)
{
    const QStringList lines = alert.kind == Alert::Kind::Report ? reportLines(alert, style) : captureLines(alert, style);
    // ChatMarkdown ends each line with two spaces before the newline, which markdown renders as a
    // line break instead of folding the lines into one paragraph.
    return lines.join(style == TextStyle::ChatMarkdown ? QStringLiteral("  \n") : QStringLiteral("\n"));
}

// An amount of the figure's as the page could show it: sums and differences of doubles leave float noise
// (-46421.96000000001), which the digits the figure shows do not have. A figure in 万 shows fewer digits of
// its whole amount.
double withoutNoise(double amount, const Figure& figure)
{
    // Keeps as many decimals as the figure shows, less its magnitude's exponent, bounded to 0..17.
    // With exponent 0 and 2 shown decimals, -46421.96000000001 is printed as "-46421.96" and read
    // back as the nearest double.
    const int digits = qBound(0, shownDecimals(figure) - magnitudeExponent(figure.magnitude), 17);
    return QString::number(amount, 'f', digits).toDouble();
}

QJsonObject figureObject(const Figure& figure)
{
    // value is stripped of float noise, decimals is what shownDecimals gives, and shown is the
    // figure's text as shownSource gives it.
    QJsonObject sent{{QStringLiteral("label"), figure.label},
                     {QStringLiteral("value"), withoutNoise(figure.value, figure)},
                     {QStringLiteral("unit"), figure.unit},
                     {QStringLiteral("decimals"), shownDecimals(figure)},
                     {QStringLiteral("shown"), shownSource(figure)}};
    // What writes the figure as the page showed it: "12.3万元", "35.70 €".
    if (!figure.magnitude.isEmpty())
        sent.insert(QLatin1String("magnitude"), figure.magnitude);
    if (figure.unitPlace != UnitPlace::Usual)
        sent.insert(QLatin1String("place"), unitPlaceName(figure.unitPlace));
    return sent;
}

// A figure read back as input from outside: nullopt when its value is no finite number.
std::optional<Figure> figureFrom(const QJsonObject& figure)
{
    const QJsonValue value = figure.value(QLatin1String("value"));
    // A missing value, a string or a non-finite number gives nullopt, and callers skip that figure
    // without failing the whole alert.
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    // toInt(-1) gives -1 for a missing or non-integer field. Decimals outside 0..MaxFigureDecimals
    // also become -1.
    const int decimals = figure.value(QLatin1String("decimals")).toInt(-1);
    Figure read{figure.value(QLatin1String("label")).toString().left(MaxLabelLength), value.toDouble(),
                figure.value(QLatin1String("unit")).toString().left(MaxUnitLength),
                decimals >= 0 && decimals <= MaxFigureDecimals ? decimals : -1};
    // Only a magnitude the reader writes: another would leave the value written wrong.
    const QString magnitude = figure.value(QLatin1String("magnitude")).toString();
    if (magnitudeExponent(magnitude) != 0)
        read.magnitude = magnitude;
    read.unitPlace = unitPlaceNamed(figure.value(QLatin1String("place")).toString());
    read.source = figure.value(QLatin1String("shown")).toString().left(MaxLabelLength);
    return read;
}

QJsonValue changeValue(const std::optional<double>& change, const Figure& figure)
{
    // A missing comparison goes out as JSON null, which changeFrom reads back as nullopt.
    return change ? QJsonValue(withoutNoise(*change, figure)) : QJsonValue();
}

std::optional<double> changeFrom(const QJsonValue& value)
{
    return value.isDouble() && std::isfinite(value.toDouble()) ? std::optional<double>(value.toDouble())
                                                                : std::nullopt;
}

QJsonArray reportArray(const QList<ReportedWatch>& report)
{
    QJsonArray watches;
    for (const ReportedWatch& watch : report) {
        QJsonArray figures;
        for (const ReportedFigure& reported : watch.figures) {
            QJsonObject figure = figureObject(reported.figure);
            figure.insert(QLatin1String("sinceFirst"), changeValue(reported.sinceFirst, reported.figure));
            figure.insert(QLatin1String("sinceYesterday"),
                          changeValue(reported.sinceYesterday, reported.figure));
            figures.append(figure);
        }
        watches.append(QJsonObject{{QStringLiteral("watch"), watch.watch},
                                   {QStringLiteral("page"), watch.page},
                                   {QStringLiteral("figures"), figures}});
    }
    return watches;
}

QList<ReportedWatch> reportFrom(const QJsonArray& watches)
{
    QList<ReportedWatch> report;
    // MaxFigures bounds the number of watches as well as the figures within each watch.
    for (qsizetype i = 0; i < watches.size() && report.size() < MaxFigures; ++i) {
        const QJsonObject object = watches[i].toObject();
        ReportedWatch watch{
            object.value(QLatin1String("watch")).toString().left(MaxLabelLength),
            pageWithoutSecrets(object.value(QLatin1String("page")).toString().left(MaxPageLength)),
            {}};
        const QJsonArray figures = object.value(QLatin1String("figures")).toArray();
        for (qsizetype j = 0; j < figures.size() && watch.figures.size() < MaxFigures; ++j) {
            const QJsonObject figure = figures[j].toObject();
            // Malformed figures are skipped. A comparison that is null or not a finite number
            // becomes nullopt without dropping its figure.
            if (const std::optional<Figure> read = figureFrom(figure))
                watch.figures.append({*read, changeFrom(figure.value(QLatin1String("sinceFirst"))),
                                      changeFrom(figure.value(QLatin1String("sinceYesterday")))});
        }
        report.append(watch);
    }
    return report;
}

// The line that stands for alerts left out of a message.
QString summary(const QList<Alert>& alerts)
{
    // An empty list gives an empty string; alertText asks for a summary only when older alerts
    // remain.
    if (alerts.isEmpty())
        return QString();
    const QString first = alerts.first().time.toString(ShownTime);
    const QString last = alerts.last().time.toString(ShownTime);
    // The range runs from the first alert's time to the last's, so the list must be oldest first.
    // Three alerts give 另有 3 次提醒（first 至 last）, and one alert gives its single time.
    return alerts.size() == 1 ? QStringLiteral("另有 1 次提醒（%1）").arg(first)
                              : QStringLiteral("另有 %1 次提醒（%2 至 %3）").arg(alerts.size()).arg(first, last);
}

} // namespace

QJsonObject Alert::toJson() const
{
    QJsonArray shown;
    for (const Figure& figure : figures)
        shown.append(figureObject(figure));
    // A capture is written as "alert"; fromJson treats any kind other than "report" as a capture.
    QJsonObject object{
        {QStringLiteral("kind"), kind == Kind::Report ? QStringLiteral("report") : QStringLiteral("alert")},
        {QStringLiteral("time"), time.toString(Qt::ISODate)},
        {QStringLiteral("stamp"), stamp},
        {QStringLiteral("page"), page},
        {QStringLiteral("figures"), shown},
        {QStringLiteral("changed"), changed},
        {QStringLiteral("reloaded"), reloaded},
        {QStringLiteral("picture"), picture},
        {QStringLiteral("problem"), problem},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("test"), test}};
    // A report writes its watches and no watch field, so a report read back has an empty watch.
    if (kind == Kind::Report)
        object.insert(QLatin1String("watches"), reportArray(report));
    else
        object.insert(QLatin1String("watch"), watch);
    // held appears only when positive; on reading, a missing held gives 0.
    if (held > 0)
        object.insert(QLatin1String("held"), held);
    return object;
}

std::optional<Alert> Alert::fromJson(const QJsonObject& object)
{
    Alert alert;
    alert.time = QDateTime::fromString(object.value(QLatin1String("time")).toString(), Qt::ISODate);
    // A missing or unparsable time, or a year outside 2000..2200, rejects the whole alert. It is
    // the only field without a fallback.
    if (!alert.time.isValid() || alert.time.date().year() < 2000 || alert.time.date().year() > 2200)
        return std::nullopt;
    // The stamp names the picture in a header (ntfy's Filename): letters and digits only.
    static const QRegularExpression stampForm(QStringLiteral("^[0-9A-Za-z_-]{1,40}$"));
    const QString stamp = object.value(QLatin1String("stamp")).toString();
    // A missing or malformed stamp is rebuilt from the time as yyyyMMddHHmmss, which always fits
    // the pattern.
    alert.stamp = stampForm.match(stamp).hasMatch() ? stamp : alert.time.toString(QStringLiteral("yyyyMMddHHmmss"));
    alert.page = pageWithoutSecrets(object.value(QLatin1String("page")).toString().left(MaxPageLength));
    alert.watch = object.value(QLatin1String("watch")).toString().left(MaxLabelLength);
    const QJsonArray figures = object.value(QLatin1String("figures")).toArray();
    // The cap counts kept figures only; malformed entries are skipped without using up the
    // MaxFigures allowance.
    for (qsizetype i = 0; i < figures.size() && alert.figures.size() < MaxFigures; ++i) {
        if (const std::optional<Figure> figure = figureFrom(figures[i].toObject()))
            alert.figures.append(*figure);
    }
    if (object.value(QLatin1String("kind")).toString() == QLatin1String("report")) {
        alert.kind = Kind::Report;
        alert.report = reportFrom(object.value(QLatin1String("watches")).toArray());
    }
    // changed and reloaded default to true when absent, so an entry without them reads as a
    // capture that changed and loaded anew.
    alert.changed = object.value(QLatin1String("changed")).toBool(true);
    alert.reloaded = object.value(QLatin1String("reloaded")).toBool(true);
    alert.picture = object.value(QLatin1String("picture")).toString();
    alert.problem = object.value(QLatin1String("problem")).toString().left(MaxProblemLength);
    alert.reason = object.value(QLatin1String("reason")).toString().left(MaxProblemLength);
    alert.test = object.value(QLatin1String("test")).toBool();
    // held is clamped to 0..MaxHeld; a missing or non-integer value gives 0.
    alert.held = qBound(0, object.value(QLatin1String("held")).toInt(), MaxHeld);
    return alert;
}

QString pageWithoutSecrets(const QString& page)
{
    const QString text = page.trimmed();
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
        QUrl kept = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
        QStringList segments = kept.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
        for (QString& segment : segments)
            segment = segment.section(QLatin1Char(';'), 0, 0);
        // The path was split in decoded form, so setPath takes it back in DecodedMode.
        kept.setPath(segments.join(QLatin1Char('/')), QUrl::DecodedMode);
        return kept.toString();
    }
    // Not an address we can take apart: nothing after a '?', '#' or ';', nothing up to an '@'.
    static const QRegularExpression tail(QStringLiteral("[?#;]"));
    QString kept = text.section(tail, 0, 0);
    // lastIndexOf gives -1 when there is no '@', so mid(0) keeps the whole text. "u@h/p?x" gives
    // "h/p".
    return kept.mid(kept.lastIndexOf(QLatin1Char('@')) + 1);
}

QString watchCaption(const QString& watch)
{
    // An empty name stands for the main tab's watch and is shown by mainWatchCaption's text.
    return watch.isEmpty() ? mainWatchCaption() : watch;
}

Alert sampleAlert(const QString& picture)
{
    Alert alert;
    // test marks the alert as a sample. It takes the current clock time and two fixed figures, the
    // first carrying its page source text as a read figure would.
    alert.test = true;
    alert.time = Clock::now();
    alert.stamp = formatCaptureStamp(alert.time);
    alert.watch = watchCaption(QString());
    alert.page = QStringLiteral("（测试提醒）");
    Figure earnings{QStringLiteral("今日收入"), 1234.5, QStringLiteral("¥"), 2};
    earnings.source = QStringLiteral("¥1,234.50");
    alert.figures = {earnings, {QStringLiteral("今日点击"), 67, QString(), 0}};
    alert.picture = picture;
    return alert;
}

QString alertTitle(const QList<Alert>& alerts)
{
    // all_of is true for an empty list, hence the emptiness check: an empty list gets the plain
    // 收入提醒 title.
    const bool reports = std::all_of(alerts.cbegin(), alerts.cend(),
                                     [](const Alert& alert) { return alert.kind == Alert::Kind::Report; });
    if (reports && !alerts.isEmpty())
        return QStringLiteral("Korvane 每日汇报");
    // Only a lone held alert gets the held title; merged with others, it counts as one alert in
    // the count.
    if (alerts.size() == 1 && alerts.first().held > 0)
        return QStringLiteral("Korvane ") + heldTitle(alerts.first());
    const qsizetype count = alerts.size();
    return count > 1 ? QStringLiteral("Korvane 收入提醒（%1 次）").arg(count) : QStringLiteral("Korvane 收入提醒");
}

QString alertText(const QList<Alert>& alerts, int dropped, TextStyle style, int limitBytes)
{
    const QString gap = QStringLiteral("\n\n");
    const QString title = alertTitle(alerts);
    // Markdown wraps the title in ** to make it bold.
    QString head = style == TextStyle::ChatMarkdown ? QStringLiteral("**") + title + QStringLiteral("**") : title;
    if (dropped > 0)
        head += gap + QStringLiteral("此前另有 %1 次提醒等候过久或被拒收，已舍弃").arg(dropped);

    // The newest alerts whole, as many as fit beside the line that sums up the older ones.
    QStringList shown;
    // used counts the bytes of head plus each shown block with its gap. The summary of the
    // remaining older alerts is rebuilt for each candidate, since that set shrinks as blocks are
    // taken.
    int used = utf8Size(head);
    qsizetype older = alerts.size();
    while (older > 0) {
        const QString next = block(alerts[older - 1], style);
        const QString rest = older > 1 ? gap + summary(alerts.mid(0, older - 1)) : QString();
        // Take alerts A, B, C, oldest first. C is tried beside a summary of A and B; if it fits, B
        // is tried beside a summary of A. If B then overflows, the loop stops with older at 2, and
        // the text is head, the summary of A and B, then C.
        if (used + utf8Size(gap + next) + utf8Size(rest) > limitBytes) {
            // Not even the newest fits whole: it goes cut, rather than not at all.
            if (shown.isEmpty())
                shown.prepend(cutToBytes(next, limitBytes - used - utf8Size(gap + rest)));
            else
                break;
            --older;
            // When the newest block goes in cut, every older alert is left to the summary.
            break;
        }
        shown.prepend(next);
        used += utf8Size(gap + next);
        --older;
    }
    QString text = head;
    if (older > 0)
        text += gap + summary(alerts.mid(0, older));
    for (const QString& part : std::as_const(shown))
        text += gap + part;
    // This final cut also covers a head or summary that alone exceeds limitBytes.
    return cutToBytes(text, limitBytes);
}

} // namespace korvane
