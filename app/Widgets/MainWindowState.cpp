// The interaction state of the window and the host that builds its modes.

#include "app/Control/State.h"
#include "app/Widgets/MainWindow.h"

namespace Noxa {

void MainWindow::createState()
{
}

} // namespace Noxa
