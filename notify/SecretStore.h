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
    bool available() const { return m_available; }
    // Why the store could not be used, in Chinese; empty while it works.
    QString problem() const { return m_problem; }

    QString value(const QString& name) const { return m_values.value(name); }
    // An empty value removes the secret.
    void setValue(const QString& name, const QString& value);

signals:
    void loadedAll();
    // A secret changed, or the store turned out to be unavailable.
    void changed();

private:
    void markUnavailable(const QString& reason);

    QString m_service;
    QHash<QString, QString> m_values;
    int m_pending = 0;
    bool m_available = true;
    QString m_problem;
};

} // namespace korvane
