#pragma once
// The popup menu of a viewer's mode groups. Each action carries group * 1000 + value in its data,
// so a group holds the values 0 to 999; triggering an action selects its value in its group.

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;

namespace Noxa {

class ViewerModes : public QObject
{
    Q_OBJECT

public:
    static constexpr int kGroupStride = 1000;

    // The menu ("Popup Menu") is a child of `parent`.
    explicit ViewerModes(QWidget* parent);
    ~ViewerModes() override;

    // Adds a group of checkable actions, one per name (values 0, 1, ...), preceded by a separator
    // as the group's own action, with `value` checked. Returns the group's index.
    int addGroup(const QStringList& names, int value = 0);

    int groupCount() const { return static_cast<int>(m_groups.size()); }
    // The group's current value; -1 for an unknown group.
    int value(int group) const;
    QMenu* menu() const { return m_menu; }
    const std::vector<QAction*>& actions(int group) const { return m_groups.at(group)->actions; }

signals:
    void signalModeChanged();

public slots:
    // Selects the value that the action carries; signalModeChanged when it differs from the
    // group's current one. Actions of an unknown group are ignored.
    void slot_menu_clicked(QAction* _action);

private:
    struct ModeGroup
    {
        int value = 0;
        std::vector<QAction*> actions; // owned
        QPointer<QWidget> widget;      // where the actions were added
        QAction* own_action = nullptr; // owned
    };

    QPointer<QMenu> m_menu;
    std::vector<std::unique_ptr<ModeGroup>> m_groups;
};

} // namespace Noxa
