#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>

namespace korvane {

// What a start asks for: the main window, 设置 (korvane --settings) or 收入历史 (korvane --history).
enum class StartRequest { Show, Settings, History };
// The request among the program's arguments; options after --webEngineArgs are the engine's.
StartRequest startRequestOf(const QStringList& arguments);

// The local socket the copy using settingsFolder listens on.
QString instanceSocketName(const QString& settingsFolder);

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

    enum class Claim {
        // This process holds the lock and runs.
        Run,
        // Another copy on this machine took the request to show its window.
        Shown,
        // The lock is held by a copy that could not be reached, and the user chose not to take it over.
        Refused,
    };
    // Whether this process may run. A lock left by a copy that no longer runs is taken over; one held by
    // a copy that does not answer (another machine's, in a shared or restored home) is shown in a box
    // that offers to take it over.
    // request goes to the copy that holds the lock, when it answers.
    Claim claim(StartRequest request = StartRequest::Show);

signals:
    // A later start asked for the window, 设置 or 收入历史.
    void requested(korvane::StartRequest request);

private:
    void listen();
    // Hands request to the copy holding the lock: true when it took it.
    bool reachRunningCopy(StartRequest request, bool patient) const;
    // The box that offers to take the lock of a copy that does not answer over.
    bool askToTakeOver() const;

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};

} // namespace korvane
