#pragma once
// Helpers of the main-window tests: a temporary home for the settings store and the log folder,
// the window's tree bound to the application's scan list, and a pixel comparison. Header-only.

#include "app/Data/AppData.h"
#include "app/Startup/Startup.h"
#include "app/Widgets/MainWindow.h"
#include "app/WindowTestHome.h"
#include "resources/Resources.h"

#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace Noxa {
namespace Test {

// The settings store and the log folder live below one temporary folder while it exists.
class MainWindowTestHome
{
public:
    MainWindowTestHome()
    {
        qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        setApplicationNames();
        init_resources();
        QSettings().clear();
    }

    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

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

// The temporary home of window tests, owned by the caller.
inline QTemporaryDir* make_main_window_home()
{
    return make_window_test_home().release();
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
