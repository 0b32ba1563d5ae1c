/*
 * Builds a popup menu of exclusive choices and keeps one selected value for each group. An entry
 * carries its group and position in one number, which slot_menu_clicked splits again to update the
 * value and the check marks.
 */
#include "gl/Viewer/ViewerModes.h"

#include <QAction>
#include <QMenu>

namespace Noxa {

ViewerModes::ViewerModes(QWidget* parent) : m_menu(new QMenu("Popup Menu", parent))
{
    connect(m_menu, &QMenu::triggered, this, &ViewerModes::slot_menu_clicked);
}

ViewerModes::~ViewerModes()
{
    // The actions have no parent object, so they are deleted here; they leave the menu first if it
    // still exists.
    for (const std::unique_ptr<ModeGroup>& group : m_groups) {
        for (QAction* action : group->actions) {
            if (group->widget)
                group->widget->removeAction(action);
            delete action;
        }
        if (group->widget)
            group->widget->removeAction(group->own_action);
        delete group->own_action;
    }
    m_groups.clear();
    // The menu's parent widget may have deleted it already.
    delete m_menu.data();
}

int ViewerModes::addGroup(const QStringList& names, int value)
{
    auto group = std::make_unique<ModeGroup>();
    const int index = static_cast<int>(m_groups.size());
    group->value = value;
    group->widget = m_menu;
    group->own_action = new QAction(nullptr);
    group->own_action->setSeparator(true);
    if (m_menu)
        m_menu->addAction(group->own_action);
    for (int i = 0; i < names.size(); ++i) {
        QAction* action = new QAction(names[i], nullptr);
        action->setCheckable(true);
        action->setChecked(i == value);
        // Entry 1 of group 2 gets 2 x kGroupStride + 1. Positions must stay below kGroupStride, or
        // an entry would be read as one of the next group.
        action->setData(index * kGroupStride + i);
        if (m_menu)
            m_menu->addAction(action);
        group->actions.push_back(action);
    }
    m_groups.push_back(std::move(group));
    return index;
}

int ViewerModes::value(int group) const
{
    if (group < 0 || group >= groupCount())
        return -1;
    return m_groups[group]->value;
}

void ViewerModes::slot_menu_clicked(QAction* _action)
{
    const int data = _action->data().toInt();
    const int g = data / kGroupStride;
    if (g < 0 || g >= groupCount())
        return;
    ModeGroup& group = *m_groups[g];
    for (QAction* action : group.actions)
        action->setChecked(false);
    const int previous = group.value;
    group.value = data - kGroupStride * g;
    // Clicking the current entry makes Qt uncheck it, so it is checked again here; its value is
    // unchanged then and no signal goes out.
    _action->setChecked(true);
    if (group.value != previous)
        emit signalModeChanged();
}

} // namespace Noxa
