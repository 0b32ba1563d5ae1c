#pragma once
// The crash guard's configuration for this program. Reports are written into the log folder; they
// are offered to a crash-report address only when its host is set in the settings under
// "TarnellRegister/CrashReport/Host" (default: none).

#include "platform/crash/CrashGuard.h"

#include <QString>

class QSettings;

namespace Noxa {

constexpr const char* kCrashReportHostKey = "TarnellRegister/CrashReport/Host";

// "https://<host>/crash-report/v1/send"; empty when the host is empty or not a plain host name
// (with an optional port).
QString crashReportUrl(const QString& host);

// The host setting of the store (empty when absent).
QString crashReportHost(const QSettings& settings);

Crash::CrashReportConfig crashReportConfig(const QString& log_folder, const QString& report_url);

} // namespace Noxa
