#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

namespace korvane {

// The alert channels' secrets (webhook addresses with their keys, signing secrets, the mail password),
// kept in the desktop's secret store and nowhere else: not in the settings file, not in a log. They are
// read once at start into memory; a change is written at once. Where no secret store answers, nothing is
// kept and available() says so.
class SecretStore : public QObject
{
    Q_OBJECT
public:
    // names are the secrets read at start, once any secret has been kept; service names the program's
    // entries in the store.
    SecretStore(const QString& service, const QStringList& names, QObject* parent = nullptr);

    bool loaded() const { return m_pending == 0; }
    // The store was asked for the secrets; until then an empty value may only mean "not read".
    bool wasRead() const { return m_read; }
    // Reads the secrets now if they were not read at start: for alerts that wait for their channels,
    // also when the settings file no longer says that secrets were kept. loadedAll() follows.
    void readAll();
    bool available() const { return m_available; }
    // Why the store could not be used, in Chinese; empty while it works.
    QString problem() const { return m_problem; }

    QString value(const QString& name) const { return m_values.value(name); }
    // An empty value removes the secret.
    void setValue(const QString& name, const QString& value);

signals:
    void loadedAll();
    // The store has taken the secret name.
    void stored(const QString& name);
    // A secret changed, or the store turned out to be unavailable.
    void changed();

private:
    void markUnavailable(const QString& reason);
    void read(const QStringList& names);

    QString m_service;
    QStringList m_names;
    bool m_read = false;
    QHash<QString, QString> m_values;
    int m_pending = 0;
    bool m_available = true;
    QString m_problem;
};

} // namespace korvane
