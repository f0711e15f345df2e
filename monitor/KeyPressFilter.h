#pragma once

#include <QObject>

#include <functional>

class QChar;
class QLineEdit;

namespace korvane {

// Shows a field's key-press handler every character that reaches the field, typed or committed by an
// input method, before the field takes it. The handler refuses a character by replacing it with NUL;
// the field then takes nothing of that key press or commit. Keys that type no character pass by.
class KeyPressFilter : public QObject
{
    Q_OBJECT
public:
    using KeyPress = std::function<void(QChar&)>;

    KeyPressFilter(QLineEdit* field, KeyPress keyPress, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs the handler on each character in turn; false at the first one it refuses.
    bool accepts(const QString& characters);

    KeyPress m_keyPress;
};

} // namespace korvane
