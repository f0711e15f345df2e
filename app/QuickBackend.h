#pragma once

#include "app/RendererProbe.h"

#include <functional>

class QProcessEnvironment;

namespace korvane {

// Whether OpenGL is drawn by the processor: one of Mesa's software rasterisers, or no OpenGL at all.
bool rendersInSoftware(const Renderer& renderer);

// Whether the program draws in software: Qt Quick, which draws the browser panes, with its software
// backend, and no OpenGL in the process. Through OpenGL on a software rasteriser every frame of an animated
// page costs the processor far more than drawing it directly; with a real graphics processor Qt's own
// choice stands. A backend the user named decides alone, and the renderer is then not asked for: Qt
// Quick's software backend in QT_QUICK_BACKEND (or its older name QMLSCENE_DEVICE) draws in software,
// another one there or any in QSG_RHI_BACKEND does not.
bool wantsSoftwareQuick(const QProcessEnvironment& environment, const std::function<Renderer()>& renderer);

// Chooses how the program draws, before the application object exists: building it loads the OpenGL
// driver unless told otherwise. Asks the renderer of knownRenderer, probed in a child process the first
// time, so that the driver is never loaded here when the answer is software.
void chooseDrawingPath();
// Takes back, once the application object exists, what only its building needed.
void settleDrawingPath();

} // namespace korvane
