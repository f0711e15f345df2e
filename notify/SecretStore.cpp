#include "notify/SecretStore.h"

#include "core/Handlers.h"
#include "core/Settings.h"

#include <qt6keychain/keychain.h>

namespace korvane {

namespace {

bool storeMissing(QKeychain::Error error)
{
    return error != QKeychain::NoError && error != QKeychain::EntryNotFound;
}

} // namespace

SecretStore::SecretStore(const QString& service, const QStringList& names, QObject* parent)
    : QObject(parent), m_service(service), m_names(names)
{
    if (Settings::instance().value(Option::NotifySecretsKept))
        read(names);
    else
        QMetaObject::invokeMethod(this, &SecretStore::loadedAll, Qt::QueuedConnection);
}

void SecretStore::readAll()
{
    if (!m_read)
        read(m_names);
}

void SecretStore::read(const QStringList& names)
{
    m_read = true;
    m_pending = int(names.size());
    for (const QString& name : names) {
        auto* job = new QKeychain::ReadPasswordJob(m_service, this);
        job->setKey(name);
        connect(job, &QKeychain::Job::finished, this, [this, name, job] {
            if (job->error() == QKeychain::NoError) {
                m_values.insert(name, job->textData());
                // The settings file forgot that secrets were kept: it knows again. A file that cannot be
                // written is said in the error box; the secrets are read all the same.
                runHandler([] { Settings::instance().setValue(Option::NotifySecretsKept, true); });
            } else if (storeMissing(job->error())) {
                markUnavailable(job->errorString());
            }
            if (--m_pending == 0) {
                emit loadedAll();
                emit changed();
            }
        });
        job->start();
    }
    if (names.isEmpty())
        QMetaObject::invokeMethod(this, &SecretStore::loadedAll, Qt::QueuedConnection);
}

void SecretStore::setValue(const QString& name, const QString& value)
{
    if (m_values.value(name) == value)
        return;
    // Without a store the secret is not kept at all, not even for this run.
    if (!m_available) {
        m_values.remove(name);
        emit changed();
        return;
    }
    QKeychain::Job* job = nullptr;
    if (value.isEmpty()) {
        m_values.remove(name);
        job = new QKeychain::DeletePasswordJob(m_service, this);
    } else {
        m_values.insert(name, value);
        Settings::instance().setValue(Option::NotifySecretsKept, true);
        auto* write = new QKeychain::WritePasswordJob(m_service, this);
        write->setTextData(value);
        job = write;
    }
    job->setKey(name);
    connect(job, &QKeychain::Job::finished, this, [this, name, job] {
        if (storeMissing(job->error()) && job->error() != QKeychain::CouldNotDeleteEntry) {
            m_values.remove(name);
            markUnavailable(job->errorString());
        } else if (job->error() == QKeychain::NoError && !m_values.value(name).isEmpty()) {
            emit stored(name);
        }
    });
    job->start();
    emit changed();
}

void SecretStore::markUnavailable(const QString& reason)
{
    m_available = false;
    m_values.clear();
    m_problem = QStringLiteral("没有可用的系统密钥存储，密钥不会保存（%1）").arg(reason);
    emit changed();
}

} // namespace korvane
