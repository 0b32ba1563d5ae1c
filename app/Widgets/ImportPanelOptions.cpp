/*
 * Builds the option group and the button row for an import panel and returns the pointers, leaving
 * the connections, the initial state and the visibility to that panel.
 */
#include "app/Widgets/ImportPanelOptions.h"

#include "app/Widgets/OverlayPanel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace Noxa {

ImportPanelOptions add_import_panel_options(PanelColumn& form, const char* context)
{
    // A free function has no tr() of its own, so the caller's context decides which translations
    // apply.
    const auto text = [context](const char* source) { return QCoreApplication::translate(context, source); };
    ImportPanelOptions out;
    out.group = new QGroupBox(text("Options"), form.column);
    out.group->setObjectName("mp_gb_options");
    auto* options = new QVBoxLayout(out.group);
    options->setObjectName("verticalLayout");
    out.colorize_points = new QCheckBox(text("Colorize Points"), out.group);
    out.colorize_points->setObjectName("mp_cb_colorize_points");
    out.import_images = new QCheckBox(text("Import Images"), out.group);
    out.import_images->setObjectName("mp_cb_import_images");
    options->addWidget(out.colorize_points);
    options->addWidget(out.import_images);
    // Goes in after the group is filled; the two buttons are then added in the order Cancel,
    // Import.
    form.addWidget(out.group);

    out.cancel = form.addButton(text("Cancel"), "mp_b_cancel");
    out.import = form.addButton(text("Import"), "mp_b_import");
    return out;
}

} // namespace Noxa
