// The form "ImportWidgetBLK" of the BLK360 import panel: the device status, the measurement tree,
// the options and the buttons, in a centred column at most 640 pixels wide.

#include "app/Widgets/ImportDialogBLK.h"
#include "app/Widgets/ImportPanelOptions.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Noxa {

namespace {

// Looks the caption up in the translation context "ImportWidgetBLK" and gives it back unchanged
// when no translation is installed. The tree's headers go through tr() instead, so their
// translations belong to the class's own context.
QString text(const char* source)
{
    return QCoreApplication::translate("ImportWidgetBLK", source);
}

// The label is a child of `parent`, which deletes it; callers only place it in a layout.
QLabel* label(QWidget* parent, const char* name, const char* caption)
{
    auto* l = new QLabel(text(caption), parent);
    l->setObjectName(name);
    return l;
}

} // namespace

// Creates the widgets behind the public mp_ pointers, so it has to run before anything connects to
// them or fills them.
void ImportDialogBLK::buildForm()
{
    PanelColumn form(formHost(), "ImportWidgetBLK");
    formHost()->resize(1114, 940);
    formHost()->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    formHost()->setWindowOpacity(0.8);
    formHost()->setAutoFillBackground(false);
    form.vertical->setObjectName("verticalLayout_2");

    auto* status = new QGroupBox(text("Status"), form.column);
    status->setObjectName("groupBox");
    auto* grid = new QGridLayout(status);
    grid->setObjectName("gridLayout");
    mp_b_reconnect = new QPushButton(text("Connect"), status);
    mp_b_reconnect->setObjectName("mp_b_reconnect");
    // Spans both grid columns; the rows below put a caption in column 0 and its value in column 1.
    grid->addWidget(mp_b_reconnect, 0, 0, 1, 2);
    mp_le_serial_number = new QLineEdit(status);
    mp_le_serial_number->setObjectName("mp_le_serial_number");
    mp_le_serial_number->setReadOnly(true);
    grid->addWidget(label(status, "label_3", "Serial Number"), 1, 0);
    grid->addWidget(mp_le_serial_number, 1, 1);
    mp_pb_battery = new QProgressBar(status);
    mp_pb_battery->setObjectName("mp_pb_battery");
    grid->addWidget(label(status, "label", "Battery"), 2, 0);
    grid->addWidget(mp_pb_battery, 2, 1);
    mp_pb_storage = new QProgressBar(status);
    mp_pb_storage->setObjectName("mp_pb_storage");
    grid->addWidget(label(status, "label_2", "Storage"), 3, 0);
    grid->addWidget(mp_pb_storage, 3, 1);
    form.addWidget(status);

    mp_tw_measurements = new QTreeWidget(form.column);
    mp_tw_measurements->setObjectName("mp_tw_measurements");
    form.addWidget(mp_tw_measurements);

    // Called after the tree was added, because the options go below what the form already holds.
    const ImportPanelOptions options = add_import_panel_options(form, "ImportWidgetBLK");
    mp_gb_options = options.group;
    mp_cb_colorize_points = options.colorize_points;
    mp_cb_import_images = options.import_images;
    mp_b_cancel = options.cancel;
    mp_b_import = options.import;

    QTreeWidget* tree = mp_tw_measurements;
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setRootIsDecorated(false);
    // The four columns must exist before the header calls below address them by index.
    tree->setColumnCount(4);
    tree->setHeaderLabels({tr("Name"), tr("Points"), tr("Images"), tr("Import")});
    QHeaderView* header = tree->header();
    // A stretching last section would override the fixed width of the Import column; with it off,
    // only the Name column takes up spare width.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    // Relies on the columns from Points to Import being numbered without a gap (1, 2, 3). They
    // take 3 * 70 = 210 pixels and Name gets the rest.
    for (int c = PointsColumn; c <= ImportColumn; ++c) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        header->resizeSection(c, 70);
    }
    tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tree->setMinimumHeight(110); // a few rows even in a low window
    // Makes a right click emit customContextMenuRequested, which a slot has to be connected to for
    // a menu to appear.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
}

} // namespace Noxa
