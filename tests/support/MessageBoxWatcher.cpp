#include "tests/support/MessageBoxWatcher.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace korvane::test {

namespace {

constexpr int PollIntervalMs = 20;

QList<QPointer<QMessageBox>> visibleBoxes()
{
    QList<QPointer<QMessageBox>> boxes;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

} // namespace

MessageBoxWatcher::MessageBoxWatcher(QObject* parent) : QObject(parent)
{
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { inspect(m_autoAnswer); });
    m_pollTimer.start(PollIntervalMs);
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
    return QTest::qWaitFor([this, count] { return m_boxes.size() >= count; }, timeoutMs);
}

void MessageBoxWatcher::clear()
{
    m_boxes.clear();
}

void MessageBoxWatcher::setAutoAnswer(bool autoAnswer)
{
    m_autoAnswer = autoAnswer;
}

void MessageBoxWatcher::answerAll()
{
    inspect(true);
}

void MessageBoxWatcher::inspect(bool answerBoxes)
{
    m_showing.removeIf([](const QPointer<QMessageBox>& box) { return !box || !box->isVisible(); });
    // Answering can close further boxes, so each one is checked again before it is touched.
    for (const QPointer<QMessageBox>& box : visibleBoxes()) {
        if (!box || !box->isVisible())
            continue;
        if (!m_showing.contains(box))
            record(box);
        if (answerBoxes) {
            answer(box);
            // Forgotten at once, so the box counts again if it is shown again before the next poll.
            m_showing.removeAll(box);
        }
    }
}

void MessageBoxWatcher::record(QMessageBox* box)
{
    QStringList buttons;
    for (const QAbstractButton* button : box->buttons())
        buttons.append(button->text());
    m_boxes.append({box->windowTitle(), box->text(), box->icon(), buttons});
    m_showing.append(box);
}

void MessageBoxWatcher::answer(QMessageBox* box)
{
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
