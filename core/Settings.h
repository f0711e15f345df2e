#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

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
// The figures the user chose to follow, per page: the page's address to a list of figure keys. A page
// without an entry follows its money figures.
inline const SettingKey<QVariantMap> TrackedFigures{"history/trackedFigures", {}};
} // namespace Option

// The only place that reads and writes the program's options (QSettings). Every write that changes a
// value announces it, so the windows showing an option follow a change made elsewhere.
class Settings : public QObject
{
    Q_OBJECT
public:
    // The program's one instance, made on first use.
    static Settings& instance();

    template <typename T> T value(const SettingKey<T>& option) const
    {
        return read(option.key, QVariant::fromValue(option.fallback)).template value<T>();
    }
    template <typename T> void setValue(const SettingKey<T>& option, const T& value)
    {
        write(option.key, QVariant::fromValue(value));
    }
    // Back to the default: the key is removed from the file.
    template <typename T> void reset(const SettingKey<T>& option) { remove(option.key); }

signals:
    void changed(const QString& key);

private:
    Settings() = default;
    QVariant read(const char* key, const QVariant& fallback) const;
    void write(const char* key, const QVariant& value);
    void remove(const char* key);
};

} // namespace korvane
