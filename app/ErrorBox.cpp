#include "app/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace korvane {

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
    box.exec();
}

} // namespace korvane
