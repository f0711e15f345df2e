#include "app/SkinManager.h"

#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace korvane {

namespace {
// The skin's own colours, before saturation and hue offset are applied.
constexpr int BaseHue = 210;
constexpr int BaseSaturation = 40;

QColor adjusted(int lightness, int saturationPercent, int hueOffset)
{
    const int saturation = qBound(0, BaseSaturation * (100 + saturationPercent) / 100, 255);
    return QColor::fromHsl((BaseHue + hueOffset) % 360, saturation, lightness);
}
} // namespace

SkinManager::SkinManager(QWidget* target) : QObject(target), m_target(target)
{
    m_target->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    apply();
}

void SkinManager::setSaturation(int percent)
{
    if (percent == m_saturation)
        return;
    m_saturation = percent;
    apply();
}

void SkinManager::setHueOffset(int degrees)
{
    if (degrees == m_hueOffset)
        return;
    m_hueOffset = degrees;
    apply();
}

void SkinManager::apply()
{
    QPalette palette = m_target->style()->standardPalette();
    palette.setColor(QPalette::Window, adjusted(236, m_saturation, m_hueOffset));
    palette.setColor(QPalette::Button, adjusted(228, m_saturation, m_hueOffset));
    palette.setColor(QPalette::Highlight, adjusted(120, m_saturation, m_hueOffset));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    m_target->setPalette(palette);
}

} // namespace korvane
