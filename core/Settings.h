#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QVariant>

#include <optional>

class QSettings;

namespace korvane {

// One option: its key in the settings file and the value it has until the user sets it.
template <typename T> struct SettingKey
{
    const char* key;
    T fallback;
};

// Every option of the program, with its default. Options are off until the user turns them on.
namespace Option {
// Alert (sound and popup) only when the figures of a capture changed.
inline const SettingKey<bool> AlertOnlyOnChange{"history/alertOnlyOnChange", false};
// Room, in bytes, for the capture pictures the history keeps that no longer share their file with a
// snapshot; past it the oldest of them are removed.
inline const SettingKey<qlonglong> PictureRoomBytes{"history/pictureRoomBytes", 2LL * 1024 * 1024 * 1024};
// Take the last watch up again when the program starts.
inline const SettingKey<bool> ResumeWatch{"watch/resumeAtStart", false};
// The running watch, kept while ResumeWatch is on; empty when there is none.
inline const SettingKey<QString> StoredWatch{"watch/current", QString()};
// The background watches, run beside the main tab's from start-up on whatever ResumeWatch says; JSON
// text, empty when there are none.
inline const SettingKey<QString> BackgroundWatches{"watches/list", QString()};
// Alerts sent elsewhere. The addresses and names below hold no secret: the webhook addresses (they carry
// the key), signing secrets, the ntfy topic and token and the mail password live in the secret store.
// Some secret was once put in the secret store: only then is the store read at start, so that a user who
// never sends alerts elsewhere is never asked to unlock it.
inline const SettingKey<bool> NotifySecretsKept{"notify/secretsKept", false};
// The plain JSON webhook's address as earlier versions kept it; it now lives in the secret store and is
// removed from here once the store has taken it.
inline const SettingKey<QString> NotifyWebhook{"notify/webhook", QString()};
inline const SettingKey<QString> NotifyNtfyServer{"notify/ntfyServer", QString()};
inline const SettingKey<QString> NotifySmtpHost{"notify/smtpHost", QString()};
inline const SettingKey<int> NotifySmtpPort{"notify/smtpPort", 587};
// TLS from the first byte (usually port 465); otherwise STARTTLS, required.
inline const SettingKey<bool> NotifySmtpTls{"notify/smtpTls", false};
inline const SettingKey<QString> NotifySmtpUser{"notify/smtpUser", QString()};
inline const SettingKey<QString> NotifySmtpSender{"notify/smtpSender", QString()};
// Recipients separated by commas.
inline const SettingKey<QString> NotifySmtpRecipients{"notify/smtpRecipients", QString()};
// Certificates trusted for a mail server signed by a certificate authority of its own; empty for the
// system's.
inline const SettingKey<QString> NotifySmtpCaFile{"notify/smtpCaFile", QString()};
// The hours the sound and the popup keep quiet too (but for a page problem), "23:00-08:00"; empty for
// none: the channels' own quiet hours (notify/<channel>/quietHours) leave them alone.
inline const SettingKey<QString> SoundAndPopupQuietHours{"notify/soundAndPopupQuietHours", QString()};
// The figures the user chose to follow, per page: the page's address to a list of figure keys. A page
// without an entry follows its money figures.
inline const SettingKey<QVariantMap> TrackedFigures{"history/trackedFigures", {}};
// The same choice for each background watch, by its name: each watch's page is its own.
inline const SettingKey<QVariantMap> WatchTrackedFigures{"history/watchTrackedFigures", {}};
// The conditions a capture alerts on, for each page's figures: JSON text (core/AlertRules), empty when
// there are none and every capture alerts as AlertOnlyOnChange says.
inline const SettingKey<QString> AlertRules{"alerts/rules", QString()};
// A report of the day's figures to every channel, at DailyReportTime ("HH:mm") each day.
inline const SettingKey<bool> DailyReport{"alerts/dailyReport", false};
inline const SettingKey<QString> DailyReportTime{"alerts/dailyReportTime", QStringLiteral("23:50")};
// The last day whose report went, "yyyy-MM-dd": a report missed while the program was not running goes
// at the next start, once.
inline const SettingKey<QString> DailyReportSent{"alerts/dailyReportSent", QString()};
// Where 设置 was and how large, as the user left it (its inside, without the window's frame); invalid
// until it was first closed, when it opens at the size its contents ask for.
inline const SettingKey<QRect> SettingsWindowGeometry{"windows/settings", QRect()};
} // namespace Option

// The only place that reads and writes the program's options (QSettings). Every write that changes a
// value announces it, so the windows showing an option follow a change made elsewhere. An option holding
// JSON reads as the user wrote it into the file by hand, and every line written by hand stays as it was
// when another option is saved.
class Settings : public QObject
{
    Q_OBJECT
public:
    // The program's one instance, made on first use.
    static Settings& instance();
    // The settings file, where it is or will be.
    static QString fileName();
    // Gives the application the program's names, which place its settings, data and cache folders.
    static void nameProgram();

    template <typename T> T value(const SettingKey<T>& option) const
    {
        return read(option.key, QVariant::fromValue(option.fallback)).template value<T>();
    }
    template <typename T> void setValue(const SettingKey<T>& option, const T& value)
    {
        write(option.key, QVariant::fromValue(value));
    }
    // Back to the default: the key is removed from the file. Both raise an Error when the file cannot be
    // written; the option then keeps its value.
    template <typename T> void reset(const SettingKey<T>& option) { remove(option.key); }

signals:
    void changed(const QString& key);

private:
    Settings() = default;
    QVariant read(const char* key, const QVariant& fallback) const;
    void write(const char* key, const QVariant& value);
    void remove(const char* key);
    // Writes the change to the file; when that fails, puts back the value it had before (none: the key
    // was missing) and raises an Error.
    void save(QSettings& stored, const QString& name, const std::optional<QVariant>& before);
};

} // namespace korvane
