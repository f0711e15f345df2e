/*
 * Returns Tahoma at 11 pixels, adding Wine's copy to the font database on first use when the
 * system lacks Tahoma, and naming WenQuanYi Micro Hei as Tahoma's substitute.
 */
#include "widgets/WindowFont.h"

#include <QFile>
#include <QFontDatabase>

namespace korvane {

QFont windowFont()
{
    // The static initialiser runs only on the first call, so the file is added at most once.
    static const bool fallbackLoaded = [] {
        if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
            return true;
        // Wine's Tahoma has the same metrics; fontconfig does not index it.
        const QString wineTahoma = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
        return QFile::exists(wineTahoma) && QFontDatabase::addApplicationFont(wineTahoma) >= 0;
    }();
    Q_UNUSED(fallbackLoaded);
    QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei"));
    QFont font(QStringLiteral("Tahoma"));
    // Pixel size, not points, keeps the size fixed whatever the screen's DPI.
    font.setPixelSize(11);
    return font;
}

} // namespace korvane
