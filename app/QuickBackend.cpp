#include "app/QuickBackend.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcessEnvironment>
#include <QQuickWindow>

namespace korvane {

std::optional<QByteArray> openGLRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const std::optional<QByteArray> renderer = name ? std::optional(QByteArray(name)) : std::nullopt;
    context.doneCurrent();
    return renderer;
}

bool rendersInSoftware(const std::optional<QByteArray>& renderer)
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

bool wantsSoftwareQuick(const QProcessEnvironment& environment,
                        const std::function<std::optional<QByteArray>()>& renderer)
{
    for (const char* userChoice : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"}) {
        if (!environment.value(QString::fromLatin1(userChoice)).isEmpty())
            return false;
    }
    return rendersInSoftware(renderer());
}

void chooseQuickBackend()
{
    if (wantsSoftwareQuick(QProcessEnvironment::systemEnvironment(), openGLRenderer))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace korvane
