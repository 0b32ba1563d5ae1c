/*
 * Unpacks the main window's records into the constructor arguments of a new viewer, with the host
 * last.
 */
#include "app/Widgets/MainViewer.h"

#include "gl/Viewer/QGLViewerWidget.h"

namespace Noxa {

MainViewer* create_main_viewer(const MainViewerRecords& records, QGLViewerWidget* host)
{
    return new AppViewerWidget(records.observer, records.picking, records.renderers, records.overlays,
                               records.modes, records.scene, host);
}

} // namespace Noxa
