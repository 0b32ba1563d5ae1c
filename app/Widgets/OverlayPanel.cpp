/*
 * Lays a translucent panel over its parent and builds the centred column of content inside it. The
 * constructor stacks top spacer, form host and bottom spacer; a derived panel then sets up its
 * form on the host. slotShow first asks fillContent and, if that agrees, shows, raises and fits
 * the panel. Fitting reads the current sizes of parent and tool box, so a panel that was hidden
 * during a resize catches up at its next slotShow. PanelColumn only keeps pointers to widgets and
 * layouts that Qt parents own, so it may be a local variable.
 */
#include "app/Widgets/OverlayPanel.h"

#include "base/Color/ColorScheme.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Noxa {

OverlayPanel::OverlayPanel(QWidget* parent, QWidget* toolbox, int initialTop)
    : QWidget(parent), m_toolbox(toolbox)
{
    // An explicit hide keeps the panel from appearing together with its parent, and makes
    // isHidden() true for slotParentResized.
    hide();
    setAttribute(Qt::WA_MouseTracking);
    // Qt does not fill the panel's own background, so the window below can shine through the
    // translucent child.
    setAttribute(Qt::WA_NoSystemBackground);

    const RGB8 c = colorScheme().fixed[ColorScheme::Background];
    const QString rgb = QString("%1,%2,%3").arg(c.r).arg(c.g).arg(c.b);

    m_background = new QWidget(this);
    m_background->setObjectName("mp_background_widget");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_background);
    // The id selector limits the colour to this one widget. A plain rule would pass to the child
    // widgets and darken the form again. An alpha of 180 out of 255 is about 71 percent opaque.
    m_background->setStyleSheet("QWidget#mp_background_widget {background-color: rgba(" + rgb + "," +
                                QString::number(kBackgroundAlpha) + ")}");

    m_innerLayout = new QVBoxLayout(m_background);
    m_innerLayout->setContentsMargins(0, 0, 0, 0);
    m_topSpacer = new QSpacerItem(0, initialTop, QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_innerLayout->addItem(m_topSpacer);
    m_formHost = new QWidget(m_background);
    m_innerLayout->addWidget(m_formHost);
    m_innerLayout->addItem(new QSpacerItem(0, kBottomSpace, QSizePolicy::Minimum, QSizePolicy::Minimum));
}

int OverlayPanel::topSpace() const
{
    return m_topSpacer->sizeHint().height();
}

void OverlayPanel::fitToParent()
{
    if (parentWidget())
        resize(parentWidget()->size());
    // Without a tool box only the gap remains. A tool box 120 pixels high gives a spacer of 120 +
    // 60 = 180.
    const int toolboxHeight = m_toolbox ? m_toolbox->height() : 0;
    // A layout does not notice a changed spacer by itself, hence the invalidate() below.
    m_topSpacer->changeSize(0, toolboxHeight + kToolboxGap, QSizePolicy::Minimum, QSizePolicy::Minimum);
    // Lay out now, so that the panel is in place before its next paint or grab.
    m_innerLayout->invalidate();
    // The outer layout goes first because it sizes m_background, the area that the inner layout
    // divides.
    if (QLayout* outer = layout())
        outer->activate();
    m_innerLayout->activate();
}

void OverlayPanel::slotParentResized()
{
    if (!isHidden())
        fitToParent();
}

void OverlayPanel::slotHide()
{
    hide();
}

void OverlayPanel::slotShow()
{
    if (!fillContent())
        return;
    show();
    raise(); // above the start screen and the log viewer made before it
    if (!isHidden())
        fitToParent();
}

PanelColumn::PanelColumn(QWidget* host, const QString& formName)
{
    host->setObjectName(formName);
    host->resize(1066, 619);
    auto* outer = new QHBoxLayout(host);
    outer->setObjectName("horizontalLayout_2");
    outer->addItem(new QSpacerItem(243, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    column = new QWidget(host);
    column->setObjectName("widget");
    column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->setMinimumSize(0, 0);
    column->setMaximumWidth(kMaxWidth);
    outer->addWidget(column);
    outer->addItem(new QSpacerItem(242, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The column takes most of a narrow window and stops at its maximum width on a wide one.
    outer->setStretch(0, 1);
    // Leaving out spacing, a 900 pixel host gives the column 4/6, or 600. At 1200 it would get
    // 800, stops at 640, and the spacers share the other 560.
    outer->setStretch(1, 4);
    outer->setStretch(2, 1);

    vertical = new QVBoxLayout(column);
    vertical->setObjectName("verticalLayout");
    buttonRow = new QHBoxLayout();
    buttonRow->setObjectName("horizontalLayout_3");
    vertical->addLayout(buttonRow);
}

QTreeWidget* PanelColumn::addTree(const char* name, const QStringList& headers)
{
    auto* tree = new QTreeWidget(column);
    tree->setObjectName(name);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setRootIsDecorated(false);
    tree->setHeaderLabels(headers);
    // Stretch applies to every section, so the columns share the width equally and cannot be
    // dragged.
    tree->header()->setSectionResizeMode(QHeaderView::Stretch);
    tree->header()->setStretchLastSection(false);
    tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    addWidget(tree);
    return tree;
}

void PanelColumn::addWidget(QWidget* widget)
{
    // The button row is the last item. The first widget goes in at index 0, the next at 1, so
    // widgets keep their call order above the row.
    vertical->insertWidget(vertical->count() - 1, widget);
}

QPushButton* PanelColumn::addButton(const QString& text, const char* name)
{
    auto* button = new QPushButton(text, column);
    button->setObjectName(name);
    buttonRow->addWidget(button);
    return button;
}

} // namespace Noxa
