#pragma once

#include <QWidget>

namespace korvane {

// The capture popup, owned by the main window and hidden until the first capture is shown.
class TForm2 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm2(QWidget* owner);
};

} // namespace korvane
