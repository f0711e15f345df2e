#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace korvane {

// Every message box the program shows goes through here.

// The application's error box: a critical box titled with the program's name, above the active window,
// answered with OK. The handler guard hands it every error once start-up has installed it.
void showErrorBox(const QString& text);

// A box that tells the user something about their input, over parent, titled "Korvane", answered with OK.
void showInformationBox(QWidget* parent, const QString& text);

// A question over parent, titled "Korvane", answered with yes or no (Escape answers no): true for yes.
bool askQuestion(QWidget* parent, const QString& text, const QString& yes, const QString& no);

// Shows box without waiting for its answer; it stays open beside the windows.
void showBoxOpen(QMessageBox& box);

// Sees each box just before it is shown. A hook that answers true has answered the box itself, which is
// then not shown; a box that no hook answers is shown, and the hooks may close it later. Tests answer
// boxes this way at once. Answers the hook's id, for removeMessageBoxHook.
using MessageBoxHook = std::function<bool(QMessageBox& box)>;
int addMessageBoxHook(MessageBoxHook hook);
void removeMessageBoxHook(int id);

} // namespace korvane
