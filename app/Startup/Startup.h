#pragma once
// The start-up steps the program's main function runs before and around its main window.

#include <QString>

namespace Noxa {

// Installs the crash guard for the process: reports go into `log_folder`; the report address comes
// from the settings (none by default). The backtrace of a crash is also logged at INFO.
// Needs the organisation and application names to be set (they name the settings store).
void installCrashGuard(const QString& log_folder);

// Offers the crash reports of earlier runs to the configured address; does nothing (and makes no
// network request) when none is configured. Returns the number of reports offered.
int offerEarlierCrashReports(const QString& log_folder);

// Sets the names of the settings store ("Holvane", "Tarnell") on the application object.
void setApplicationNames();

} // namespace Noxa
