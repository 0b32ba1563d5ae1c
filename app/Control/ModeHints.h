#pragma once
// The modes' hints in the status bar, reached through the heads-up widget. A null widget (or one
// without status bar) shows nothing.

#include <QString>

namespace Noxa {

class HudWidget;

// Removes every untimed info.
void clear_hints(HudWidget* hud);
// An untimed hint with order 0 and no minimum width.
void show_hint(HudWidget* hud, const QString& text, int modifier, int mouse, const QString& key = QString());
// A timed notice (StatusBar::showNotice).
void show_notice(HudWidget* hud, const QString& text, const QString& key, int msec);

} // namespace Noxa
