// The tool box's registration settings: presets, the simple and expert form, the display
// resolution and the rebuild of the reduced clouds.

#include "app/Widgets/MainWindow.h"

namespace Noxa {

void MainWindow::slotRegistrationParameterChanged()
{
}

void MainWindow::slotRegistrationModeUpdate()
{
}

void MainWindow::applyResolution(bool /*resetOffset*/)
{
}

void MainWindow::slotScanUpdateThumbnails()
{
}

} // namespace Noxa
