#pragma once
// The main window's own events: its keys, its resize and the ready step after start-up. Kept apart
// from the window so that each can be driven on a bare form.

#include <QString>

#include <functional>

class QKeyEvent;
class QSize;
class Ui_MainWindow;

namespace Noxa {

class GetStartedWidget;

// The window's keys: Escape returns to the idle interaction, F11 starts the ReCap export as its
// button does, F12 reloads the viewer's shaders and redraws. Other keys do nothing.
class WindowKeys
{
public:
    struct Actions
    {
        std::function<void()> set_idle;
        std::function<void()> export_rcp;
        std::function<void()> reload_shaders; // reloads and redraws
        // True while a background job runs: F11 then starts nothing, like the locked button.
        std::function<bool()> job_running;
    };

    explicit WindowKeys(Actions actions) : m_actions(std::move(actions)) {}

    // True when the key was one of the window's.
    bool handle(const QKeyEvent* event) const;

private:
    Actions m_actions;
};

// The resize: the scan tree exactly as wide as the register box's contents less the proximity
// combo box, the status bar no wider than the window; the new size on standard output.
void apply_window_resize(Ui_MainWindow& form, const QSize& size);

// The ready step, once after start-up: tool box, status bar and menu bar shown, the start screen
// shown, then the start file loaded when there is one (which hides the start screen).
void application_ready(Ui_MainWindow& form, GetStartedWidget& start_screen, const QString& start_file,
                       const std::function<void(const QString&)>& load_project);

} // namespace Noxa
