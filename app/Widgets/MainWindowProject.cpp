// Creating, opening and saving a project, and stepping through its undo list.

#include "app/Control/State.h"
#include "app/Data/AppData.h"
#include "app/Processing/JobOutcomeText.h"
#include "app/Widgets/CleanupDialog.h"
#include "app/Widgets/GetStartedWidget.h"
#include "app/Widgets/JobDialogs.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/MainWindowSettings.h"
#include "app/Widgets/RegistrationSettingsRestore.h"
#include "app/Widgets/StatusBar.h"
#include "app/Widgets/WrittenFileDialog.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include <iostream>
#include <memory>

namespace Noxa {

namespace {

constexpr int kSavedNoticeMs = 3000;
constexpr int kSaveFailedNoticeMs = 15000;
constexpr int kLeftoverFoldersNoticeMs = 30000;

// A project is always "<folder>/<name>.tgx": whatever suffix was typed is replaced.
QString project_path_of(const QString& entry)
{
    const QFileInfo info(entry);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".tgx");
}

// A project that could not be created or opened: what failed, its path and the first line of why.
void show_project_failure(QWidget* parent, const QString& what, const QString& path, const QString& why)
{
    const QString reason = why.isEmpty() ? QStringLiteral("See the log for the reason.") : reason_line(why);
    QMessageBox::critical(parent, QStringLiteral("Error"),
                          QStringLiteral("%1\n%2\n%3").arg(what, QDir::toNativeSeparators(path), reason));
}

// The project dialog; the chosen project path, or empty when nothing was chosen. A project to open
// must exist and be a ".tgx" project: another file chosen is refused with a message naming it (it
// never opens a project of another name). A new one replaces an existing project only when the user
// agrees to replace that project file (not a file of the name typed).
QString ask_project_path(QWidget* parent, const QString& title, QFileDialog::AcceptMode mode,
                         const QString& most_recent)
{
    const QString start = most_recent.isEmpty() ? QString() : QFileInfo(most_recent).absolutePath();
    const QString filter = QStringLiteral("Holvane Registration (*.tgx)");
    std::unique_ptr<QFileDialog> dialog;
    if (mode == QFileDialog::AcceptSave) {
        dialog = std::make_unique<WrittenFileDialog>(parent, title, start, filter, project_path_of);
    } else {
        dialog = std::make_unique<QFileDialog>(parent, title, start, filter);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setFileMode(QFileDialog::ExistingFile);
        make_read_only(*dialog);
    }
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("Project name"));
    if (dialog->exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.size() != 1 || chosen.front().isEmpty())
        return QString();
    if (mode == QFileDialog::AcceptOpen && QFileInfo(chosen.front()).suffix() != QLatin1String("tgx")) {
        NOXA_LOG_S(WARNING) << "Not a project: " << chosen.front().toStdString();
        show_project_failure(parent, QStringLiteral("Could not open the project"), chosen.front(),
                             QStringLiteral("%1 is not a registration project (a \".tgx\" file).")
                                 .arg(QFileInfo(chosen.front()).fileName()));
        return QString();
    }
    return project_path_of(chosen.front());
}

// After an undo or redo step: the pick buffer and the mode's overlays follow the restored poses,
// and the camera reports its pose again.
void show_restored_state(MainViewer& viewer, SceneObserver& observer, QWidget& gl_host)
{
    viewer.slotUpdatePickBuffer();
    viewer.slotUpdatePickerRenderObjects();
    observer.markChanged();
    gl_host.update();
}

void write_recent_files(const RecentFiles& recent)
{
    QSettings settings;
    settings.setValue(QLatin1String(kRecentProjectFilesKey), recent.files());
    settings.sync();
}

} // namespace

void MainWindow::connectProjectCommands()
{
    connect(&m_recent_files, &RecentFiles::signalRecentFilesChanged, this,
            &MainWindow::slotUpdateMenuLoadRecent);
}

void MainWindow::slotFileCreateProject()
{
    const QString path = ask_project_path(centralWidget(), QStringLiteral("Create new registration project"),
                                          QFileDialog::AcceptSave, m_recent_files.mostRecent());
    if (path.isEmpty())
        return;
    clear();
    QString why;
    if (!AppData::instance().createProject(path, &why)) {
        NOXA_LOG_S(ERROR) << "Unable to create project: " << path.toStdString() << ": " << why.toStdString();
        showWithoutProject();
        show_project_failure(this, QStringLiteral("Could not create the project"), path, why);
        return;
    }
    if (mp_get_started)
        mp_get_started->slotHide();
    m_recent_files.addFile(path);
    write_recent_files(m_recent_files);
    if (mp_state)
        mp_state->slotUpdateButtonEnable();
    slotRegistrationParameterChanged();
}

void MainWindow::slotLoadProject()
{
    const QString path = ask_project_path(centralWidget(), QStringLiteral("Load registration project"),
                                          QFileDialog::AcceptOpen, m_recent_files.mostRecent());
    if (!path.isEmpty())
        slotLoadProject(path);
}

bool MainWindow::slotLoadProject(const QString& _filename)
{
    const auto refuse = [&](const QString& why) {
        NOXA_LOG_S(ERROR) << "Unable to load project: " << _filename.toStdString() << ": "
                          << why.toStdString();
        show_project_failure(this, QStringLiteral("Could not open the project"), _filename, why);
        return false;
    };
    // The open project is closed only for one that can be read: a trial opening on an object of
    // its own first.
    QString why;
    if (!AppData().loadProject(_filename, &why))
        return refuse(why);
    if (mp_get_started)
        mp_get_started->slotHide();
    clear();
    AppData& data = AppData::instance();
    if (!data.loadProject(_filename, &why)) {
        showWithoutProject();
        return refuse(why);
    }
    m_recent_files.addFile(_filename);
    if (mp_state) {
        mp_state->setIdle(false);
        mp_state->slotUpdateButtonEnable();
    }
    if (!restore_registration_settings(data, form(), [this] { slotRegistrationParameterChanged(); }))
        NOXA_LOG_S(WARNING) << "Unable to restore settings";
    applyResolution(false);
    write_recent_files(m_recent_files);
    // Files of positions an interrupted import did not finish: the project is whole, but they stay.
    if (mp_status && !data.leftoverFoldersNotice().isEmpty())
        mp_status->showNotice(QStringLiteral("Project"), data.leftoverFoldersNotice(),
                              kLeftoverFoldersNoticeMs);
    // Opened, but not whole: say what is missing and why.
    if (!data.openNotices().isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Project opened with problems"),
                        data.openNotices().join(QStringLiteral("\n\n")), QMessageBox::Ok, this);
        box.exec();
    }
    return true;
}

void MainWindow::slotFileSaveProject()
{
    saveProjectAndReport();
}

bool MainWindow::saveProjectAndReport(bool say_saved)
{
    AppData& data = AppData::instance();
    // Closing the window or switching projects saves too; without a project there is nothing to
    // save and nothing to report.
    if (!data.isProjectOpen())
        return false;
    QString why;
    if (!data.saveProject(&why)) {
        NOXA_LOG_S(ERROR) << "Project not saved: " << data.projectPath().toStdString() << ": "
                          << why.toStdString();
        if (mp_status)
            mp_status->showNotice(QStringLiteral("Project"),
                                  why.isEmpty() ? QStringLiteral("not saved, see the log")
                                                : QStringLiteral("not saved: ") + why,
                                  kSaveFailedNoticeMs);
        return false;
    }
    if (mp_status && say_saved)
        mp_status->showNotice(QStringLiteral("Project"), QStringLiteral("saved ..."), kSavedNoticeMs);
    mp_viewer->slotRedrawAll();
    return true;
}

void MainWindow::slotPushUndoState()
{
    AppData::instance().pushUndoState();
}

void MainWindow::slotEditUndo()
{
    // At the oldest state nothing happens, not even a save.
    if (!AppData::instance().undo())
        return;
    slotFileSaveProject();
    show_restored_state(*mp_viewer, *mp_scene_observer, *mp_gl_viewer_widget);
}

void MainWindow::slotEditRedo()
{
    if (!AppData::instance().redo())
        return;
    slotFileSaveProject();
    show_restored_state(*mp_viewer, *mp_scene_observer, *mp_gl_viewer_widget);
}

void MainWindow::slotSaveRegistration()
{
    std::cout << "slotSaveRegistration" << std::endl;
    AppData& data = AppData::instance();
    data.pushUndoState();
    for (int id = 0; id < int(data.scans.size()); ++id)
        if (data.scans[id] && data.scans.isMoveable(id))
            data.scans[id]->storePose();
    if (mp_state && mp_state->activeKind() == ModeKind::ScanLevel)
        mp_state->setIdle(false);
}

void MainWindow::slotManageCleanups()
{
    if (mp_cleanup_dialog)
        mp_cleanup_dialog->slotShow();
}

} // namespace Noxa
