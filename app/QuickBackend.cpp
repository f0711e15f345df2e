#include "app/QuickBackend.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QQuickWindow>

#include <utility>

namespace korvane {

namespace {
const char XcbOpenGL[] = "QT_XCB_GL_INTEGRATION";

// Whether chooseDrawingPath turned off OpenGL in Qt's X11 plugin, for the application object's building.
bool xcbOpenGLTurnedOff = false;
} // namespace

bool rendersInSoftware(const Renderer& renderer)
{
    if (!renderer)
        return true;
    const QByteArray name = renderer->toLower();
    for (const char* rasteriser : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
        if (name.contains(rasteriser))
            return true;
    }
    return false;
}

bool wantsSoftwareQuick(const QProcessEnvironment& environment, const std::function<Renderer()>& renderer)
{
    // Qt reads the older name only without the newer one.
    QString backend = environment.value(QStringLiteral("QT_QUICK_BACKEND"));
    if (backend.isEmpty())
        backend = environment.value(QStringLiteral("QMLSCENE_DEVICE"));
    if (!backend.isEmpty())
        return backend == QLatin1String("software");
    if (!environment.value(QStringLiteral("QSG_RHI_BACKEND")).isEmpty())
        return false;
    return rendersInSoftware(renderer());
}

void chooseDrawingPath()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const bool software = wantsSoftwareQuick(environment, [&] {
        return knownRenderer(rendererCacheFile(), rendererKey(environment), probeRenderer);
    });
    if (!software) {
        // The browser panes share OpenGL contexts with the widgets that host them.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return;
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Nothing draws with OpenGL now, yet the browser engine makes an OpenGL context while the application
    // object is built, which loads the driver (with llvmpipe, LLVM too: about 20 MiB) for nothing. Without
    // OpenGL in Qt's X11 plugin no context can be made, and no driver is loaded; the plugin and the engine
    // each warn once that they found no OpenGL.
    if (environment.value(QLatin1String(XcbOpenGL)).isEmpty()) {
        qputenv(XcbOpenGL, "none");
        xcbOpenGLTurnedOff = true;
    }
}

void settleDrawingPath()
{
    // The plugin chose while the application object was built; the programs the user opens from here (a
    // browser for a link) choose for themselves.
    if (std::exchange(xcbOpenGLTurnedOff, false))
        qunsetenv(XcbOpenGL);
}

} // namespace korvane
