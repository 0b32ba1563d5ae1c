// Registration snapshots: taking one and restoring one.

#include "app/Data/AppData.h"
#include "app/Data/RegistrationSnapshot.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/RegistrationSnapshotDialog.h"
#include "base/File/FileFunctions.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

#include <iostream>

namespace Noxa {

namespace {

// Writes the project's poses as a snapshot named `name`; false when nothing was written. Two
// snapshots taken within the same millisecond get different stamps, so neither replaces the other.
bool write_snapshot(AppData& data, const QString& name, QString& file)
{
    RegistrationSnapshot snapshot;
    snapshot.header.setString("name", name.toStdString());
    snapshot.create(data.projectData);
    qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    do {
        snapshot.header.setInt("timestamp", stamp++);
        file = data.registrationSnapshotFileName(snapshot);
    } while (!file.isEmpty() && QFileInfo::exists(file));
    return !file.isEmpty() && createPathForFile(file) && snapshot.save(file, data.dataDirectory());
}

} // namespace

void MainWindow::slotRegistrationSaveSnapshot()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("Define a name of this snapshot"),
                                               QStringLiteral("Snapshot name:"), QLineEdit::Normal,
                                               QStringLiteral("User Snapshot"), &ok);
    if (!ok || name.isEmpty())
        return;
    AppData& data = AppData::instance();
    // The scan positions take the current poses when the project is saved.
    const bool saved = saveProjectAndReport();
    QString file;
    if (!saved || !write_snapshot(data, name, file)) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                        QStringLiteral("Could not save registration snapshot."), QMessageBox::Ok);
        box.exec();
        return;
    }
    NOXA_LOG_S(INFO) << "Wrote registration snapshot: " << file.toStdString();
}

void MainWindow::slotRegistrationGetRestoreSnapshotFilename()
{
    if (mp_snapshot_dialog)
        mp_snapshot_dialog->slotShow();
}

void MainWindow::slotRegistrationRestoreSnapshot(const QString& _filename)
{
    if (mp_snapshot_dialog)
        mp_snapshot_dialog->slotHide();
    AppData& data = AppData::instance();
    RegistrationSnapshot snapshot;
    if (!data.isProjectOpen() || !snapshot.load(_filename)) {
        NOXA_LOG_S(ERROR) << "Unable to restore snapshot: " << _filename.toStdString();
        return;
    }
    // The restored poses become an undo state, and the poses before the restore too when the
    // current state does not hold them yet: undo returns to the first and redo to the second, one
    // step each.
    if (!data.currentUndoStateHoldsScans())
        data.pushUndoState();
    snapshot.restore(data.projectData);
    const uint64_t positions = data.projectData.scanpos_count();
    for (size_t id = 0; id < data.scans.size() && id < positions; ++id) {
        if (!data.scans[id])
            continue;
        data.scans[id]->setPose(data.projectData.scanpos_sop(id));
        data.scans[id]->storePose();
    }
    std::cout << "Skip restoring group hierarchies" << std::endl;
    data.pushUndoState();
    NOXA_LOG_S(INFO) << "Restored snapshot: " << _filename.toStdString();
    mp_scene_observer->markChanged();
    mp_gl_viewer_widget->update();
    slotFileSaveProject();
}

} // namespace Noxa
