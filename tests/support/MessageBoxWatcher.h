#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace korvane::test {

struct SeenBox
{
    QString title;
    QString text;
    QMessageBox::Icon icon;
    // The texts of its buttons, as they read on screen.
    QStringList buttons;
};

// Records every message box the program shows, as it is about to be shown, and unless told otherwise
// answers it at once: the box is then never shown.
class MessageBoxWatcher : public QObject
{
    Q_OBJECT
public:
    explicit MessageBoxWatcher(QObject* parent = nullptr);
    ~MessageBoxWatcher() override;

    const QList<SeenBox>& boxes() const { return m_boxes; }
    QStringList texts() const;
    bool waitForBoxes(int count, int timeoutMs = 5000);
    void clear();

    // With auto-answer off, boxes are still recorded but are shown, and stay open until answerAll().
    void setAutoAnswer(bool autoAnswer);
    // Boxes answered at once are answered by their button of that text, where they have one; empty (at
    // first): by none, which is no for a question.
    void setAnswer(const QString& button);
    void answerAll();

private:
    void record(QMessageBox& box);
    static void answer(QMessageBox* box);

    int m_hook = 0;
    QList<SeenBox> m_boxes;
    // Boxes recorded and left open.
    QList<QPointer<QMessageBox>> m_showing;
    bool m_autoAnswer = true;
    QString m_answer;
};

} // namespace korvane::test
