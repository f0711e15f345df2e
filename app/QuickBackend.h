#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

class QProcessEnvironment;

namespace korvane {

// The name OpenGL gives its renderer (GL_RENDERER) in a context made for the question; none when no
// OpenGL context can be made current or it names no renderer. Needs the application object.
std::optional<QByteArray> openGLRenderer();

// Whether OpenGL is drawn by the processor: one of Mesa's software rasterisers, or no OpenGL at all.
bool rendersInSoftware(const std::optional<QByteArray>& renderer);

// Whether to ask Qt Quick, which draws the browser panes, for its software backend. Through OpenGL on a
// software rasteriser every frame of an animated page costs the processor far more than drawing it
// directly; with a real graphics processor Qt's own choice stands. A backend the user named in
// QT_QUICK_BACKEND (or its older name QMLSCENE_DEVICE) or QSG_RHI_BACKEND is left as it is, and the
// renderer is then not asked for.
bool wantsSoftwareQuick(const QProcessEnvironment& environment,
                        const std::function<std::optional<QByteArray>()>& renderer);

// Asks Qt Quick for its software backend when wantsSoftwareQuick says so. Runs after the application
// object is built and before any Qt Quick window or browser pane exists.
void chooseQuickBackend();

} // namespace korvane
