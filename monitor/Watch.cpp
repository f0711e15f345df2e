#include "monitor/Watch.h"

#include "monitor/WebAddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace korvane {

namespace {
QJsonArray rectJson(const QRect& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// Whole numbers of the signed 32-bit range only: a kept value out of it is no watch.
std::optional<qint32> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != double(qint64(number)) || number < INT32_MIN || number > INT32_MAX)
        return std::nullopt;
    return qint32(number);
}
} // namespace

QString watchToText(const Watch& watch)
{
    const QJsonObject object{
        {QStringLiteral("address"), watch.address.toString()},
        {QStringLiteral("frame"), rectJson(watch.frame)},
        {QStringLiteral("down"), watch.down},
        {QStringLiteral("right"), watch.right},
        {QStringLiteral("scrolledElements"), scrolledChainJson(watch.scrolledElements)},
        {QStringLiteral("scrollWidth"), watch.scrollExtents.width()},
        {QStringLiteral("scrollHeight"), watch.scrollExtents.height()},
        {QStringLiteral("intervalSeconds"), watch.intervalSeconds},
        {QStringLiteral("pageOpenSeconds"), watch.pageOpenSeconds},
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<Watch> watchFromText(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Watch watch;
    // Kept by an earlier run, so checked like the user's own input.
    const std::optional<QUrl> address = webAddressFromUserInput(object.value(QStringLiteral("address")).toString());
    if (!address)
        return std::nullopt;
    watch.address = *address;

    const QJsonArray frame = object.value(QStringLiteral("frame")).toArray();
    std::optional<qint32> numbers[4];
    for (int i = 0; i < 4; ++i)
        numbers[i] = wholeNumber(frame.at(i));
    const auto number = [&](const char* key) { return wholeNumber(object.value(QLatin1String(key))); };
    const std::optional<qint32> down = number("down"), right = number("right"),
                                scrollWidth = number("scrollWidth"), scrollHeight = number("scrollHeight"),
                                interval = number("intervalSeconds"), pageOpen = number("pageOpenSeconds");
    for (const auto& value : {numbers[0], numbers[1], numbers[2], numbers[3], down, right, scrollWidth,
                              scrollHeight, interval, pageOpen}) {
        if (!value)
            return std::nullopt;
    }
    watch.frame = QRect(*numbers[0], *numbers[1], *numbers[2], *numbers[3]);
    if (watch.frame.isEmpty())
        return std::nullopt;
    watch.down = *down;
    watch.right = *right;
    watch.scrollExtents = QSize(*scrollWidth, *scrollHeight);
    watch.intervalSeconds = *interval;
    watch.pageOpenSeconds = *pageOpen;
    const std::optional<ScrolledChain> chain =
        scrolledChainFromAnswer(object.value(QStringLiteral("scrolledElements")).toArray().toVariantList());
    if (!chain)
        return std::nullopt;
    watch.scrolledElements = *chain;
    return watch;
}

} // namespace korvane
