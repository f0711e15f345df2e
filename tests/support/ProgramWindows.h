#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace korvane {
class HistoryStore;
class Notifier;
class SecretStore;
class TForm1;
class TForm2;
} // namespace korvane

namespace korvane::test {

// A new temporary folder, with an empty tupian/ for snapshots, as the current directory until destroyed.
class WorkingDirectory
{
public:
    WorkingDirectory();
    ~WorkingDirectory();
    bool isValid() const { return m_valid; }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    QString m_previous;
    bool m_valid = false;
};

// The main window and the capture popup, built in the order start-up builds them and set as Form1 and
// Form2 until destroyed, with the capture history in the test's data folder; the main window is shown
// with the income monitor tab in front. Given a notifier, alerting captures also go to its channels.
class ProgramWindows
{
public:
    explicit ProgramWindows(Notifier* notifier = nullptr, SecretStore* secrets = nullptr);
    ~ProgramWindows();
    TForm1& form() { return *m_form; }
    TForm2& popup() { return *m_popup; }
    HistoryStore& history() { return *m_history; }

private:
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<TForm2> m_popup;
};

} // namespace korvane::test
