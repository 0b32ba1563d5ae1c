#pragma once
// The viewer the main window shows, made in one place: `MainViewer` is the viewer's class and
// create_main_viewer builds it from the window's records and adds nothing else. The window calls
// only what every viewer offers (slotRedrawAll, slotRedrawSoon, slotUpdatePickBuffer,
// slotUpdatePickBufferSoon, reloadShaders, signalResized).

#include "app/Widgets/AppViewerWidget.h"
#include "app/Widgets/ViewerRecords.h"

#include <memory>

namespace Noxa {

class QGLViewerWidget;
class SceneObserver;

using MainViewer = AppViewerWidget;

// The main window's records the viewer works with; they outlive the viewer.
struct MainViewerRecords
{
    std::shared_ptr<SceneObserver> observer;
    ColorPickingPair* picking = nullptr;
    RendererSet* renderers = nullptr;
    ViewerOverlays* overlays = nullptr;
    InteractionPair* modes = nullptr;
    ViewerScene scene; // the scans, base plane and stored parameters of the application data
};

// A new viewer, a Qt child of the host; the caller adds it to the host.
MainViewer* create_main_viewer(const MainViewerRecords& records, QGLViewerWidget* host);

} // namespace Noxa
