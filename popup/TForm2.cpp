#include "popup/TForm2.h"

namespace korvane {

TForm2::TForm2(QWidget* owner) : QWidget(owner, Qt::Window) {}

} // namespace korvane
