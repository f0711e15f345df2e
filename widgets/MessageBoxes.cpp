#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace korvane {

namespace {

QMap<int, MessageBoxHook>& hooks()
{
    static QMap<int, MessageBoxHook> registered;
    return registered;
}

// Whether a hook answered the box; every hook sees it all the same.
bool answeredByHook(QMessageBox& box)
{
    bool answered = false;
    const QMap<int, MessageBoxHook> current = hooks();
    for (const MessageBoxHook& hook : current)
        answered = hook(box) || answered;
    return answered;
}

void runBox(QMessageBox& box)
{
    if (!answeredByHook(box))
        box.exec();
}

} // namespace

void showErrorBox(const QString& text)
{
    // Timers keep ticking while the box is open, and each tick runs inside the box's own event loop. A
    // failure that repeats every tick, with nobody there to answer, would open box inside box until the
    // stack ran out: a box already open takes the newest text instead.
    static QPointer<QMessageBox> openBox;
    if (openBox) {
        openBox->setText(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    openBox = &box;
    runBox(box);
}

void showInformationBox(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Korvane"), text, QMessageBox::Ok, parent);
    runBox(box);
}

bool askQuestion(QWidget* parent, const QString& text, const QString& yes, const QString& no)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Korvane"), text, QMessageBox::NoButton, parent);
    QPushButton* yesButton = box.addButton(yes, QMessageBox::AcceptRole);
    QPushButton* noButton = box.addButton(no, QMessageBox::RejectRole);
    box.setDefaultButton(noButton);
    box.setEscapeButton(noButton);
    runBox(box);
    return box.clickedButton() == yesButton;
}

void showBoxOpen(QMessageBox& box)
{
    // Answered is closed: a box that deletes itself on closing goes now, though it was never shown.
    if (!answeredByHook(box))
        box.show();
    else if (box.testAttribute(Qt::WA_DeleteOnClose))
        box.deleteLater();
}

int addMessageBoxHook(MessageBoxHook hook)
{
    static int lastId = 0;
    hooks().insert(++lastId, std::move(hook));
    return lastId;
}

void removeMessageBoxHook(int id)
{
    hooks().remove(id);
}

} // namespace korvane
