#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>

namespace korvane {

// One copy of the program per settings folder: two would send every alert twice, overwrite each other's
// queue and write the same snapshot files. The running copy holds a lock file in the settings folder and
// listens on a local socket named after that folder; a later start finds the lock held, asks the running
// copy to show its window, and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process may run; otherwise another copy runs, and has been asked to show itself when
    // it could be reached. A lock left by a copy that no longer runs is taken over.
    bool claim();

signals:
    // A later start asked for the window.
    void showRequested();

private:
    void listen();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};

} // namespace korvane
