#include "core/WatchId.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>

namespace korvane {

QString newWatchId()
{
    return QStringLiteral("w%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

QString watchIdOfName(const QString& name)
{
    // "n" keeps these apart from the ids given to new watches.
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("n") + QString::fromLatin1(hash.left(8).toHex());
}

bool isWatchId(const QString& text)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'_';
    });
}

QString mainWatchCaption()
{
    return QStringLiteral("收入监视");
}

QString WatchId::caption() const
{
    return isMainTab() ? mainWatchCaption() : m_name;
}

QString WatchId::snapshotFolder() const
{
    return isMainTab() ? QStringLiteral("./tupian") : QStringLiteral("./tupian/") + m_name;
}

QString WatchId::snapshotPath(const QString& captureStamp) const
{
    return snapshotFolder() + u'/' + captureStamp + QStringLiteral(".jpg");
}

} // namespace korvane
