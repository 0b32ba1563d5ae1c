#pragma once
// Helpers of the main-window tests: the window's tree bound to the application's scan list, and a
// pixel comparison. Header-only.

#include "app/Data/AppData.h"
#include "app/Widgets/MainWindow.h"

#include <QImage>

namespace Noxa {
namespace Test {

// The application's scan list on the window's tree with its "Show" and "Move" columns, unless the
// window has bound them already.
inline ScanPtrVec& bind_scan_tree(MainWindow& window)
{
    ScanPtrVec& scans = AppData::instance().scans;
    GroupTreeWidget* tree = window.form().mp_tw_scan_positions;
    if (scans.treeWidget() != tree) {
        if (tree->columnCount() < 3) {
            tree->setHeaderText("Data");
            tree->addColumn("Show");
            tree->addColumn("Move");
        }
        scans.setTreeWidget(tree);
    }
    return scans;
}

// Pixels in which two images of one size differ.
inline int differing_pixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace Test
} // namespace Noxa
