#include "monitor/KeyPressFilter.h"

#include "core/Handlers.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace korvane {

namespace {

// The characters a key press types. Ctrl with a letter types the matching control character (Ctrl+C
// copy, Ctrl+V paste ...) whatever text the platform reports. Tab moves the focus and Delete edits
// without typing anything.
QString typedCharacters(const QKeyEvent& event)
{
    const int key = event.key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Delete)
        return QString();
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier && key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(key - Qt::Key_A + 1));
    return event.text();
}

} // namespace

KeyPressFilter::KeyPressFilter(QLineEdit* field, KeyPress keyPress, QObject* parent)
    : QObject(parent), m_keyPress(std::move(keyPress))
{
    field->installEventFilter(this);
}

bool KeyPressFilter::accepts(const QString& characters)
{
    for (QChar character : characters) {
        runHandler([&] { m_keyPress(character); });
        if (character.isNull())
            return false;
    }
    return true;
}

bool KeyPressFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
        return !accepts(typedCharacters(*static_cast<QKeyEvent*>(event)));
    if (event->type() == QEvent::InputMethod) {
        auto* input = static_cast<QInputMethodEvent*>(event);
        // The composition shown in the field goes on as the input method says; only the commit is dropped.
        if (!accepts(input->commitString()))
            input->setCommitString(QString());
    }
    return QObject::eventFilter(watched, event);
}

} // namespace korvane
