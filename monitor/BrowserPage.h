#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWebEnginePage>

namespace korvane {

// A page whose dialogs never block the program. The monitor pane reloads unattended for days: a modal
// alert on every load would hold every responsive wait, and so every cycle, until someone closed it.
// Alerts appear in one non-modal box per page; confirmations and prompts are answered "cancel". The
// question a page asks before it is left is answered "leave": the pane reloads on its own every tick, and
// a page that kept it would never be reloaded again.
class BrowserPage : public QWebEnginePage
{
    Q_OBJECT
public:
    BrowserPage(QWebEngineProfile* profile, QObject* parent);

protected:
    void javaScriptAlert(const QUrl& origin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                          QString* result) override;

private:
    QPointer<QMessageBox> m_alertBox;
};

} // namespace korvane
