#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace korvane {

// Gives the main window its one look: a palette derived from a single base colour, re-applied
// whenever the saturation or the hue offset changes.
class SkinManager : public QObject
{
    Q_OBJECT
public:
    explicit SkinManager(QWidget* target);

    int saturation() const { return m_saturation; }
    void setSaturation(int percent);
    int hueOffset() const { return m_hueOffset; }
    void setHueOffset(int degrees);

private:
    void apply();

    QPointer<QWidget> m_target;
    int m_saturation = 0;
    int m_hueOffset = 0;
};

} // namespace korvane
