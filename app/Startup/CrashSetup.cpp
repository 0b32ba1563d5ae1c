/*
 * Reads the crash-report host from the settings, makes a full address of it and fills the crash
 * guard's configuration. An empty string means "no address" throughout: a missing, blank or
 * refused host ends as an empty report_url.
 */
#include "app/Startup/CrashSetup.h"

#include "app/Startup/AppIdentity.h"

#include <QFile>
#include <QSettings>
#include <QUrl>

namespace Noxa {

QString crashReportUrl(const QString& host)
{
    const QString trimmed = host.trimmed();
    if (trimmed.isEmpty())
        return {};
    // A host entry "myhost:8443" passes the checks below, while "myhost/x" gives the path
    // "/x/crash-report/v1/send" and is refused by the path comparison.
    const QString text = QStringLiteral("https://") + trimmed + QStringLiteral("/crash-report/v1/send");
    const QUrl url(text, QUrl::StrictMode);
    // Anything but a host and a port (a path, user, query or fragment) is refused.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment() || url.path() != QLatin1String("/crash-report/v1/send"))
        return {};
    return url.toString(QUrl::FullyEncoded);
}

QString crashReportHost(const QSettings& settings)
{
    return settings.value(QLatin1String(kCrashReportHostKey), QString()).toString();
}

Crash::CrashReportConfig crashReportConfig(const QString& log_folder, const QString& report_url)
{
    Crash::CrashReportConfig config;
    config.app_name = kProgramName;
    config.app_version = versionText().toStdString();
    config.metadata_json = crashMetadataJson().toStdString();
    config.report_url = report_url.toStdString();
    // encodeName gives the bytes the file system uses for the path.
    config.log_folder = QFile::encodeName(log_folder).toStdString();
    config.log_app_name = kProgramName;
    return config;
}

} // namespace Noxa
