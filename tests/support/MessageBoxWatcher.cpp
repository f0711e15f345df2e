/*
 * Hooks message boxes to record each one's title, text, icon and button texts, then either clicks
 * a chosen button at once or queues the box for answerAll. The hook lives from construction to
 * destruction.
 */
#include "tests/support/EventWait.h"
#include "tests/support/MessageBoxWatcher.h"

#include "widgets/MessageBoxes.h"

#include <QPushButton>
#include <QTest>

namespace korvane::test {

MessageBoxWatcher::MessageBoxWatcher(QObject* parent) : QObject(parent)
{
    m_hook = addMessageBoxHook([this](QMessageBox& box) {
        record(box);
        // Every button whose text equals m_answer is clicked; with m_answer empty, none is.
        if (m_autoAnswer) {
            for (QAbstractButton* button : box.buttons()) {
                if (!m_answer.isEmpty() && button->text() == m_answer)
                    button->click();
            }
            return true;
        }
        m_showing.append(&box);
        return false;
    });
}

MessageBoxWatcher::~MessageBoxWatcher()
{
    // Removed here because the hook's lambda holds this.
    removeMessageBoxHook(m_hook);
}

QStringList MessageBoxWatcher::texts() const
{
    QStringList texts;
    for (const SeenBox& box : m_boxes)
        texts.append(box.text);
    return texts;
}

bool MessageBoxWatcher::waitForBoxes(int count, int timeoutMs)
{
    // Counts every box recorded since the last clear, not only those arriving during the wait.
    return waitInEventLoop([this, count] { return m_boxes.size() >= count; }, timeoutMs);
}

void MessageBoxWatcher::clear()
{
    // Only the record empties; boxes left open stay queued for answerAll.
    m_boxes.clear();
}

void MessageBoxWatcher::setAutoAnswer(bool autoAnswer)
{
    m_autoAnswer = autoAnswer;
}

void MessageBoxWatcher::setAnswer(const QString& button)
{
    m_answer = button;
}

void MessageBoxWatcher::answerAll()
{
    // Answering one box can close others: each is checked again before it is touched.
    const QList<QPointer<QMessageBox>> showing = std::exchange(m_showing, {});
    for (const QPointer<QMessageBox>& box : showing)
        if (box && box->isVisible())
            answer(box);
}

void MessageBoxWatcher::record(QMessageBox& box)
{
    QStringList buttons;
    for (const QAbstractButton* button : box.buttons())
        buttons.append(button->text());
    m_boxes.append({box.windowTitle(), box.text(), box.icon(), buttons});
}

void MessageBoxWatcher::answer(QMessageBox* box)
{
    // Falls back from Ok to the default button, the escape button, then the first button; a box
    // with none stays open.
    QAbstractButton* button = box->button(QMessageBox::Ok);
    if (!button)
        button = box->defaultButton();
    if (!button)
        button = box->escapeButton();
    if (!button && !box->buttons().isEmpty())
        button = box->buttons().first();
    if (button)
        button->click();
}

} // namespace korvane::test
