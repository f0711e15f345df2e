#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace korvane::test {

struct SeenBox
{
    QString title;
    QString text;
    QMessageBox::Icon icon;
    // The texts of its buttons, as they read on screen.
    QStringList buttons;
};

// Records every message box the code under test shows and, unless told otherwise, answers it.
// Polling on a timer reaches boxes run with exec(), because their nested event loop fires it too.
class MessageBoxWatcher : public QObject
{
    Q_OBJECT
public:
    explicit MessageBoxWatcher(QObject* parent = nullptr);

    const QList<SeenBox>& boxes() const { return m_boxes; }
    QStringList texts() const;
    bool waitForBoxes(int count, int timeoutMs = 5000);
    void clear();

    // With auto-answer off, boxes are still recorded but stay open until answerAll().
    void setAutoAnswer(bool autoAnswer);
    void answerAll();

private:
    void inspect(bool answerBoxes);
    void record(QMessageBox* box);
    static void answer(QMessageBox* box);

    QTimer m_pollTimer;
    QList<SeenBox> m_boxes;
    // Boxes recorded and still showing, so one left open is not recorded again on every poll.
    QList<QPointer<QMessageBox>> m_showing;
    bool m_autoAnswer = true;
};

} // namespace korvane::test
