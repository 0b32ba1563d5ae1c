/*
 * Builds infos with a process-wide unique uid and derives the bold label shown before their text.
 * The label comes from the key if there is one, otherwise from the modifier and mouse names.
 */
#include "app/Widgets/StatusBarInfo.h"

#include <atomic>

namespace Noxa {

namespace {

// Uids are never handed out twice: a timer that carries an old uid can then never meet a newer
// info under it.
uint64_t next_uid()
{
    static std::atomic<uint64_t> counter{0};
    // The atomic increment gives infos built on different threads different uids too.
    return counter.fetch_add(1);
}

QString modifier_name(int32_t modifier)
{
    switch (modifier) {
    case StatusBarInfo::Shift:
        return "Shift";
    case StatusBarInfo::Ctrl:
        return "Ctrl";
    case StatusBarInfo::Alt:
        return "Alt";
    default:
        // An empty name means there is nothing to show for this value; keyLabel tests for it.
        return QString();
    }
}

QString mouse_name(int32_t mouse)
{
    switch (mouse) {
    case StatusBarInfo::LeftMouse:
        return "Left Mouse";
    case StatusBarInfo::MidMouse:
        return "Mid Mouse";
    case StatusBarInfo::RightMouse:
        return "Right Mouse";
    case StatusBarInfo::Wheel:
        return "Mouse Wheel";
    case StatusBarInfo::DoubleRightMouse:
        return "Double Right Mouse";
    default:
        return QString();
    }
}

} // namespace

StatusBarInfo::StatusBarInfo(const QString& text_, int32_t modifier_, int32_t mouse_, const QString& key_,
                             int32_t order_, int32_t minimum_width_)
    : uid(next_uid()), text(text_), modifier(modifier_), mouse(mouse_), key(key_), order(order_),
      minimum_width(minimum_width_)
{
}

QString StatusBarInfo::keyLabel() const
{
    // A key hides modifier and mouse altogether.
    if (!key.isEmpty())
        return key + ":";
    const QString m = modifier_name(modifier);
    const QString b = mouse_name(mouse);
    if (m.isEmpty() && b.isEmpty())
        return QString();
    if (!m.isEmpty() && !b.isEmpty())
        return m + " + " + b + ":";
    // One of the two is empty here, so joining them yields the other: Ctrl alone gives "Ctrl:",
    // while Ctrl with the wheel gave "Ctrl + Mouse Wheel:" above.
    return m + b + ":";
}

} // namespace Noxa
