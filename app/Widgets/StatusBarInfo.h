#pragma once
// One info of the status bar: a hint of the active mode (a bold label naming a modifier and a
// mouse action, or a key word, followed by its text) or a timed notice of the main window.

#include <QString>

#include <cstdint>

namespace Noxa {

struct StatusBarInfo
{
    enum Modifier { NoModifier = 0, Shift = 1, Ctrl = 2, Alt = 4 };
    enum Mouse { NoMouse = 0, LeftMouse = 1, MidMouse = 2, RightMouse = 4, Wheel = 8, DoubleRightMouse = 16 };

    // Draws a uid that no other info of the process has had or will have.
    StatusBarInfo(const QString& text, int32_t modifier = NoModifier, int32_t mouse = NoMouse,
                  const QString& key = QString(), int32_t order = 0, int32_t minimum_width = -1);

    uint64_t uid;
    QString text;
    int32_t modifier;
    int32_t mouse;
    QString key;           // stands in the bold label instead of the modifier and mouse names
    int32_t order;         // first sort key; 0 left group, anything else right group
    int32_t minimum_width; // of the text label in pixels; -1 none
    bool timed = false;    // set when shown with a time-out

    // The bold label's text: "<key>:", or "<modifier> + <mouse>:" from the names of the codes;
    // empty when there is nothing to name.
    QString keyLabel() const;
};

} // namespace Noxa
