#include "monitor/BrowserPage.h"

#include "widgets/MessageBoxes.h"

#include <QCoreApplication>
#include <QWebEngineView>

namespace korvane {

BrowserPage::BrowserPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

void BrowserPage::javaScriptAlert(const QUrl&, const QString& message)
{
    if (!m_alertBox) {
        QWidget* view = QWebEngineView::forPage(this);
        m_alertBox = new QMessageBox(QMessageBox::Information, QStringLiteral("网页消息"), QString(),
                                     QMessageBox::Ok, view ? view->window() : nullptr);
        m_alertBox->setModal(false);
        m_alertBox->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_alertBox->setText(message);
    showBoxOpen(*m_alertBox);
}

bool BrowserPage::javaScriptConfirm(const QUrl&, const QString& message)
{
    // The engine asks the leave-page question through the confirmation, with its own text in place of the
    // page's: that text tells it from a confirm() of the page.
    return message == QCoreApplication::translate(
                          "QWebEnginePage",
                          "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

bool BrowserPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*)
{
    return false;
}

} // namespace korvane
