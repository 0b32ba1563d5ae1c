/*
 * Passes hints and notices on to the status bar; status_bar folds a missing widget and a missing
 * bar into one null result, which each function tests before its call.
 */
#include "app/Control/ModeHints.h"

#include "app/Widgets/HudWidget.h"
#include "app/Widgets/StatusBar.h"

namespace Noxa {

namespace {

StatusBar* status_bar(HudWidget* hud)
{
    return hud ? hud->statusBar() : nullptr;
}

} // namespace

void clear_hints(HudWidget* hud)
{
    if (StatusBar* bar = status_bar(hud))
        bar->clearInfos(false);
}

void show_hint(HudWidget* hud, const QString& text, int modifier, int mouse, const QString& key)
{
    if (StatusBar* bar = status_bar(hud))
        bar->showInfo(StatusBarInfo(text, modifier, mouse, key, 0, -1), -1);
}

void show_notice(HudWidget* hud, const QString& text, const QString& key, int msec)
{
    // showNotice takes the key before the text, the reverse of this function.
    if (StatusBar* bar = status_bar(hud))
        bar->showNotice(key, text, msec);
}

} // namespace Noxa
