#include "tests/support/ProgramWindows.h"

#include "app/Program.h"
#include "app/TForm1.h"
#include "history/HistoryStore.h"
#include "popup/TForm2.h"

#include <QDir>
#include <QTest>

namespace korvane::test {

WorkingDirectory::WorkingDirectory() : m_previous(QDir::currentPath())
{
    m_valid =
        m_folder.isValid() && QDir::setCurrent(m_folder.path()) && QDir().mkdir(QStringLiteral("tupian"));
}

WorkingDirectory::~WorkingDirectory()
{
    QDir::setCurrent(m_previous);
}

ProgramWindows::ProgramWindows(Notifier* notifier, SecretStore* secrets)
    : m_history(std::make_unique<HistoryStore>(HistoryStore::defaultPath())),
      m_form(std::make_unique<TForm1>())
{
    Form1 = m_form.get();
    m_popup = std::make_unique<TForm2>(Form1);
    Form2 = m_popup.get();
    m_form->attachCapturePath(*m_popup, m_history.get(), notifier, secrets);
    m_form->show();
    m_form->sPageControl1->setCurrentIndex(1);
    (void)QTest::qWaitForWindowExposed(m_form.get());
}

ProgramWindows::~ProgramWindows()
{
    m_popup.reset();
    Form2 = nullptr;
    m_form.reset();
    Form1 = nullptr;
}

} // namespace korvane::test
