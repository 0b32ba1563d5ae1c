#pragma once
// Drives the main window's tree and viewer as a user does: a double click on a scan's name flies
// the camera to it; the splat picking tells which scan lies in the middle of the view.

#include "app/Widgets/AppViewerWidget.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/MainWindowForm.h"
#include "gl/OpenGL/ColorPicking.h"
#include "gl/Viewer/QGLViewerWidget.h"

#include <QAbstractAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidgetItem>

namespace Noxa {
namespace Test {

// The camera rests: no flight runs and the viewer takes input again (a flight's last frame enables
// it and refreshes the pick buffer).
inline bool camera_at_rest(MainWindow& window)
{
    return window.cameraAnimator().animation().state() == QAbstractAnimation::Stopped &&
           window.form().mp_gl_viewer_widget->isEnabled();
}

// Waits, however busy the machine, until the camera rests.
inline bool wait_for_camera_at_rest(MainWindow& window)
{
    return QTest::qWaitFor([&] { return camera_at_rest(window); }, 30000);
}

// A double click on the scan's name in the tree, then the flight's frames until the camera rests.
// False when the scan has no item, the tree took no double click or the flight did not end.
inline bool double_click_in_tree(MainWindow& window, int id)
{
    GroupTreeWidget* tree = window.form().mp_tw_scan_positions;
    QTreeWidgetItem* item = tree->findScanItem(id);
    if (!item)
        return false;
    QSignalSpy clicked(tree, &GroupTreeWidget::signalScanDoubleClicked);
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    // The first click of the two, then the second, which the tree reads as a double click.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // the flight, if any, started inside the double click
    return !clicked.isEmpty() && wait_for_camera_at_rest(window);
}

// The scan id the splat picking finds in the middle of the view (-1 for none).
inline int picked_in_the_middle(MainWindow& window)
{
    window.viewer()->slotUpdatePickBuffer();
    SplatCloudColorPicking& picking = *window.colorPicking().splats;
    picking.pick(0.5f, 0.5f);
    return picking.picked_object_id();
}

} // namespace Test
} // namespace Noxa
