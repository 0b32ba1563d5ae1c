// The window's keys and its resize.

#include "app/Widgets/MainWindow.h"

#include <QKeyEvent>
#include <QResizeEvent>

namespace Noxa {

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    QMainWindow::keyPressEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
}

} // namespace Noxa
