// The "Load Recent" submenu of the File menu.

#include "app/Widgets/GetStartedWidget.h"
#include "app/Widgets/MainWindow.h"

#include <QAction>
#include <QMenu>

namespace Noxa {

void MainWindow::slotUpdateMenuLoadRecent()
{
    if (mp_menu_load_recent) {
        mp_menuFile->removeAction(mp_menu_load_recent->menuAction());
        // Later: this may run from one of the old submenu's own actions ("Clear List").
        mp_menu_load_recent->deleteLater();
        mp_menu_load_recent = nullptr;
    }
    const QStringList files = m_recent_files.files();
    if (files.isEmpty())
        return;

    mp_menu_load_recent = new QMenu(mp_menuFile);
    mp_menu_load_recent->setObjectName(QStringLiteral("mp_menu_load_recent"));
    mp_menu_load_recent->setTitle(QStringLiteral("Load Recent"));
    mp_menu_load_recent->setToolTip(QStringLiteral("Load recent project"));
    QAction* before = nullptr;
    for (QAction* action : mp_menuFile->actions()) {
        if (action->isSeparator()) {
            before = action;
            break;
        }
    }
    mp_menuFile->insertMenu(before, mp_menu_load_recent);

    for (const QString& path : files) {
        QAction* action = mp_menu_load_recent->addAction(recent_file_menu_text(path));
        connect(action, &QAction::triggered, action, [this, path] { slotLoadProject(path); });
    }
    mp_menu_load_recent->addSeparator();
    QAction* clear_list = mp_menu_load_recent->addAction(QStringLiteral("Clear List"));
    connect(clear_list, &QAction::triggered, clear_list, [this] { slotClearLoadRecent(); });
}

void MainWindow::slotClearLoadRecent()
{
    // Emits the change that removes the submenu. The settings keep the list until the window
    // closes or a project is created or opened.
    m_recent_files.setFiles(QStringList());
    if (mp_get_started)
        mp_get_started->updateRecentFiles();
}

} // namespace Noxa
