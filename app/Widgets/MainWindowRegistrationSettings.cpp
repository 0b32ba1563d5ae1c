// The tool box's registration settings: their bindings to the project file, presets, the simple
// and expert form, the display resolution and the rebuild of the reduced clouds.

#include "app/Data/AppData.h"
#include "app/Widgets/MainWindow.h"
#include "app/Widgets/RegistrationParameterBindings.h"
#include "gl/OpenGL/SplatRenderer.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>

#include <cmath>
#include <iostream>

namespace Noxa {

namespace {

// The three values a choice of the simple form stands for: area size (probe density), cloud
// distance (proximity) and cloud resolution (sampling). Indices beyond the lists count as their
// last entry.
struct RegistrationPreset
{
    double probingDensity;
    double proximity;
    double sampling;
};

RegistrationPreset registration_preset(int area, int distance, int resolution)
{
    struct AreaRow
    {
        double probingDensity;
        double proximity[2];
        double sampling[3];
    };
    static const AreaRow kRows[3] = {
        {0.15, {0.4, 0.1}, {0.05, 0.03, 0.015}}, // room
        {0.3, {0.5, 0.1}, {0.1, 0.05, 0.025}},   // building
        {0.7, {0.8, 0.15}, {0.2, 0.1, 0.05}},    // stadium
    };
    const AreaRow& row = kRows[area == 0 || area == 1 ? area : 2];
    const int d = distance == 0 ? 0 : 1;
    const int r = resolution == 0 || resolution == 1 ? resolution : 2;
    return {row.probingDensity, row.proximity[d], row.sampling[r]};
}

} // namespace

void MainWindow::slotRegistrationParameterChanged()
{
    QDoubleSpinBox* const spins[3] = {mp_sb_proximity, mp_sb_probing_density, mp_sb_registration_sampling};
    // Setting the spin boxes below must not call this slot again.
    bool connected[3];
    for (int i = 0; i < 3; ++i)
        connected[i] = disconnect(spins[i], qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                                  &MainWindow::slotRegistrationParameterChanged);

    // The expert form keeps what the user typed; the check state is read now, so a form restored
    // in expert mode before its values is never overwritten by a preset.
    if (!mp_actionRegisterExpertMode->isChecked()) {
        const RegistrationPreset preset =
            registration_preset(mp_cb_probing_density->currentIndex(), mp_cb_proximity->currentIndex(),
                                mp_cb_registration_sampling->currentIndex());
        mp_sb_probing_density->setValue(preset.probingDensity);
        mp_sb_proximity->setValue(preset.proximity);
        mp_sb_registration_sampling->setValue(preset.sampling);
    }

    for (int i = 0; i < 3; ++i)
        if (connected[i])
            connect(spins[i], qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                    &MainWindow::slotRegistrationParameterChanged);

    const float values[3] = {float(mp_sb_registration_sampling->value()), float(mp_sb_proximity->value()),
                             float(mp_sb_probing_density->value())};
    AppData::instance().scans.setRegistrationParameters(values);
}

void MainWindow::bindRegistrationParameters()
{
    m_registration_parameters = bind_registration_parameters(AppData::instance().guiParameters, form());
}

void MainWindow::slotRegistrationModeUpdate()
{
    mp_sb_registration_sampling->setMinimumWidth(std::max(
        mp_cb_registration_sampling->width(), mp_cb_registration_sampling->minimumSizeHint().width()));
    const bool expert = mp_actionRegisterExpertMode->isChecked();
    if (expert) {
        mp_l_probing_density->setText(tr("Probe density"));
        mp_l_probing_density->setToolTip(
            tr("Points per given distance used to compute point to cloud distances."));
        mp_l_proximity->setToolTip(
            tr("Maximal distance between clouds to generate an attraction force between them."));
    } else {
        mp_l_probing_density->setText(tr("Area size"));
        mp_l_probing_density->setToolTip(QString());
        mp_l_proximity->setToolTip(
            tr("Distance between clouds to generate an attraction force between them."));
    }
    mp_l_registration_sampling->setToolTip(
        tr("Resolution of individual point clouds used for visualization and registration."));
    for (QComboBox* box : {mp_cb_probing_density, mp_cb_proximity, mp_cb_registration_sampling})
        box->setVisible(!expert);
    for (QDoubleSpinBox* box : {mp_sb_probing_density, mp_sb_proximity, mp_sb_registration_sampling})
        box->setVisible(expert);
}

void MainWindow::applyResolution(bool resetOffset)
{
    const double sampling = mp_sb_registration_sampling->value();
    mp_viewer->setSplatSize(float(std::sqrt(2.0) * sampling / 1.4), resetOffset);
    m_renderer_set.splat->set_blend_depth_offset(float(2.0 * sampling));
}

void MainWindow::slotScanUpdateThumbnails()
{
    AppData& data = AppData::instance();
    // Only files inside the project's data folder are ever deleted, whatever the record names.
    for (uint64_t pos = 0; pos < data.projectData.scanpos_count(); ++pos) {
        const QString thumb = QString::fromStdString(data.projectData.thumbnail_name(pos));
        if (thumb.isEmpty() || !QFileInfo::exists(thumb))
            continue;
        if (!data.removeDataFile(thumb))
            std::cerr << "Unable to delete file: " << thumb.toStdString() << std::endl;
    }

    ScanPtrVec& scans = data.scans;
    std::vector<int> reshow;
    for (int id = 0; id < int(scans.size()); ++id) {
        if (scans.isShown(id)) {
            scans.setShown(id, false);
            reshow.push_back(id);
        }
        if (Scan* scan = scans.scanAt(id))
            scan->unloadPointCloud();
    }
    // Shown again, they load from their full data and cache new reduced clouds.
    for (int id : reshow)
        scans.setShown(id, true);

    applyResolution(true);
    mp_viewer->slotRedrawAll();
}

} // namespace Noxa
