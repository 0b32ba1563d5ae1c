// The View menu, the choice of shown and moveable scans, selections, and the Help menu.

#include "app/Data/AppData.h"
#include "app/Startup/AppIdentity.h"
#include "app/Widgets/CorrespondenceStatDialog.h"
#include "app/Widgets/LogWidget.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/StatusBar.h"
#include "gl/Camera/CameraModifierPositionTarget.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/Viewer/QGLViewerWidget.h"
#include "platform/log/Log.h"

#include <QAction>
#include <QDateTime>
#include <QDesktopServices>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>

namespace Noxa {

namespace {

constexpr int kNoticeMs = 3000;

// The action's data holds "normal text;normal tool tip;selection text;selection tool tip".
void show_toggle_texts(QAction* action, bool selectionOnly)
{
    // Fewer than four parts leaves the action untouched. An action without data gives an empty
    // string, which splits into a single part. No text may contain a semicolon itself, as that
    // would shift the parts after it.
    const QStringList parts = action->data().toString().split(QLatin1Char(';'));
    if (parts.size() < 4)
        return;
    // Texts and tool tips lie in pairs: index 0 starts the normal pair, index 2 the selection
    // pair. With selectionOnly set, parts[2] becomes the text and parts[3] the tool tip.
    const int first = selectionOnly ? 2 : 0;
    action->setText(parts[first]);
    action->setToolTip(parts[first + 1]);
}

} // namespace

// Three menu toggles share this slot, and it is not told which one changed. It therefore reads the
// check states again and applies the navigation, icon, line and colouring settings together, so
// the notice also appears when only the icons or lines were toggled.
void MainWindow::slotViewChanged()
{
    const bool aroundTarget = mp_actionViewRotateAroundTarget->isChecked();
    if (aroundTarget) {
        if (mp_status)
            mp_status->showNotice(tr("Navigation"), tr("Target"), kNoticeMs);
        // Only switching flying-around on flies (to the start field of view); another view setting
        // changing must not start a flight that would overtake one to newly shown scans.
        if (!mp_camera_position_target->flyAroundTarget()) {
            // The flight ends at the position and target it starts from, so the camera stays in
            // place and only the field of view moves to 95.0. The modifier must still hold its old
            // state in the test above: with setFlyAroundTarget called first, the flight would
            // never start.
            Vec3d position, target, up;
            mp_camera_position_target->getPositionTargetUp(position, target, up);
            mp_camera_position_target->flyTo(position, target, 95.0);
        }
    } else {
        if (mp_status)
            mp_status->showNotice(tr("Navigation"), tr("Panoramic"), kNoticeMs);
    }
    // Flying around the target, the wheel dollies instead of zooming.
    mp_camera_position_target->setFlyAroundTarget(aroundTarget);
    mp_viewer->setIconRenderMode(mp_actionViewShowScanPositions->isChecked() ? 3 : 0);
    const bool lines = mp_actionViewShowAttractionLines->isChecked();
    // The flag is kept in each scan, not in the viewer, so the menu state is copied to the whole
    // list. Empty entries are skipped.
    for (const ScanPtr& scan : AppData::instance().scans)
        if (scan)
            scan->correspondenceLines.show = lines;
    mp_viewer->setSplatRenderMode(mp_actionViewColorsPerScan->isChecked() ? 1 : 2);
    // update() only schedules a paint, so the scene is marked as changed first and the coming
    // paint finds it marked.
    mp_scene_observer->markChanged();
    mp_gl_viewer_widget->update();
}

void MainWindow::slotPointCloudColoringChanged()
{
    // Mode 0 draws no splats and stays so.
    if (mp_viewer->splatRenderMode() == 0)
        return;
    // The two colouring actions exclude each other (see connectActions), so testing one is enough:
    // choosing true colours unchecks the per-scan action and gives mode 2.
    mp_viewer->setSplatRenderMode(mp_actionViewColorsPerScan->isChecked() ? 1 : 2);
    mp_scene_observer->markChanged();
    mp_gl_viewer_widget->update();
}

// setChecked emits toggled when the state changes, which would run slotViewChanged. Only that one
// connection is taken away for the call; other receivers of toggled still hear of the change.
void MainWindow::slotRotateAroundTargetInternalToggle(bool _val)
{
    // The menu follows the modifier without starting a new flight.
    const bool connected =
        disconnect(mp_actionViewRotateAroundTarget, &QAction::toggled, this, &MainWindow::slotViewChanged);
    mp_actionViewRotateAroundTarget->setChecked(_val);
    // Reconnects only what was really disconnected. If the slot ran before connectActions, an
    // unconditional connect here would add a second connection, and slotViewChanged would then run
    // twice per toggle.
    if (connected)
        connect(mp_actionViewRotateAroundTarget, &QAction::toggled, this, &MainWindow::slotViewChanged);
}

void MainWindow::slotNextScanClicked()
{
    ScanPtrVec& scans = AppData::instance().scans;
    std::vector<int> shown;
    scans.getCheckedIds(ScanPtrVec::ShowColumn, shown);
    if (shown.empty()) {
        // With no scan shown, the first one is shown and the moveable states stay as they are. An
        // empty list changes nothing.
        if (!scans.empty())
            scans.setShown(0, true);
        return;
    }
    // The last id in the list counts as the newest scan. With 0, 1 and 2 shown, next is 3: scan 3
    // is shown, scans 0 to 2 lose their moveable state, and scan 3 gains it.
    const int next = shown.back() + 1;
    if (scans.scanAt(next))
        scans.setShown(next, true);
    // Hidden scans below next are fixed as well. The second bound keeps the ids inside the list.
    for (int id = 0; id < next && id < int(scans.size()); ++id)
        scans.setMoveable(id, false);
    if (scans.scanAt(next))
        scans.setMoveable(next, true);
}

void MainWindow::slotToggleShowSelection()
{
    // The returned state picks the pair of texts, so the entry names what its next click does:
    // after switching to the selection it reads "Restore previous Show".
    show_toggle_texts(mp_actionViewToggleShowSelection, AppData::instance().scans.toggleShowSelection());
}

void MainWindow::slotToggleMoveSelection()
{
    show_toggle_texts(mp_actionViewToggleMoveSelection, AppData::instance().scans.toggleMoveSelection());
}

void MainWindow::slotTreeSelectionChanged(ScanIdSelectionPairs _id_sel_pairs)
{
    const ScanPtrVec& scans = AppData::instance().scans;
    bool changed = false;
    for (const auto& pair : _id_sel_pairs) {
        // Ids without a scan are skipped. changed records that some scan was found, not that its
        // highlight differs from before.
        if (Scan* scan = scans.scanAt(pair.first)) {
            scan->setIconHighlight(pair.second);
            changed = true;
        }
    }
    // The icons are part of the cached scene.
    if (changed)
        mp_viewer->slotRedrawAll();
}

// _val decides what happens to the earlier tree selection: false clears it first and shows the
// scan's name, true skips both. An id without a scan combined with false therefore just clears the
// selection. The icon is not highlighted here; slotTreeSelectionChanged does that when the tree
// reports its selection.
void MainWindow::slotScanSelectionChangedByViewer(int _scanId, bool _val)
{
    const ScanPtrVec& scans = AppData::instance().scans;
    const Scan* scan = scans.scanAt(_scanId);
    if (!_val) {
        mp_tw_scan_positions->clearSelection();
        if (scan && mp_status)
            mp_status->showNotice(tr("Scan"), scan->name, kNoticeMs);
    }
    if (!scan)
        return;
    if (QTreeWidgetItem* item = mp_tw_scan_positions->findScanItem(_scanId))
        item->setSelected(true);
}

void MainWindow::slotShowDialogCorrespondenceStats()
{
    if (mp_correspondence_dialog)
        mp_correspondence_dialog->slotShow();
}

void MainWindow::slotShowLogClicked()
{
    if (mp_log_widget)
        mp_log_widget->slotShow();
}

void MainWindow::slotTutorialsClicked()
{
    const QString address =
        QSettings()
            .value(QLatin1String(kTutorialsAddressKey), QLatin1String(kDefaultTutorialsAddress))
            .toString();
    // Strict parsing makes a malformed address invalid instead of repairing it, so the test below
    // sees the address as it was stored.
    const QUrl url(address, QUrl::StrictMode);
    // The address comes from the settings store: only a web page is handed to the desktop, never a
    // local file or another scheme that could start a program.
    const QString scheme = url.scheme().toLower();
    // A bare host name without a scheme parses as a relative path with an empty host, so it is
    // refused too.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        NOXA_LOG_S(ERROR) << "Tutorials address is not a web address: " << address.toStdString();
        return;
    }
    if (!QDesktopServices::openUrl(url))
        NOXA_LOG_S(WARNING) << "Unable to open the tutorials page: " << address.toStdString();
}

void MainWindow::slotAboutClicked()
{
    QMessageBox box(centralWidget());
    box.setWindowTitle(tr("About"));
    box.setTextFormat(Qt::RichText);
    // The box shows rich text, so the title is escaped; otherwise a "<" or "&" in it would be read
    // as markup.
    box.setText(QStringLiteral("<span style=\"font-size:16pt; font-weight:bold;\">%1</span>")
                    .arg(windowTitleText().toHtmlEscaped()));
    // The timestamp has to be ISO text. Anything else gives an invalid date, which prints as an
    // empty string after "Created". The C locale keeps the month name in English on any system.
    const QDateTime built = QDateTime::fromString(QString::fromLatin1(buildTimestamp()), Qt::ISODate);
    box.setInformativeText(
        QStringLiteral("\nCreated ") + QLocale::c().toString(built, QStringLiteral("d MMMM yyyy hh:mm:ss")) +
        QStringLiteral("\n\n") + QStringLiteral("Revision ") + QString::fromLatin1(buildRevision()) +
        QStringLiteral("\n\n") + tr("Made by %1.").arg(QString::fromLatin1(kOrganizationName)));
    box.setIconPixmap(QIcon(QStringLiteral(":IconApp")).pixmap(196, 196));
    box.setStandardButtons(QMessageBox::Ok);
    // These labels are internals of QMessageBox, found only by their object names, so each result
    // is tested before use. The informative label is created by setInformativeText, so the lookups
    // have to come after that call.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setMinimumWidth(300);
    }
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_icon_label"))) {
        label->setMinimumHeight(180);
        label->setAlignment(Qt::AlignCenter);
    }
    box.exec();
}

} // namespace Noxa
