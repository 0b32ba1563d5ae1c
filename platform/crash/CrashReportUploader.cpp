/*
 * Finds crash reports left in a folder and sends them to an https address, each with the run log
 * it names. uploadPending checks the address, builds one body per report and gives it to the
 * supplied transport, or to Qt when there is none. Both routes end in the same callback, which
 * renames an accepted report. The rename is the only record of what was sent: the new ending no
 * longer matches the pattern in pendingReports, while a refused report keeps its name and is
 * offered again on a later call.
 */
#include "platform/crash/CrashReportUploader.h"

#include "platform/crash/CrashGuard.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace Noxa {
namespace Crash {

namespace {

constexpr qint64 kMaxLogBytes = 4 << 20;

QByteArray read_tail(const QString& path, qint64 max_bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A 5 MiB file with a 4 MiB limit is read from offset 1 MiB; a shorter file is read whole.
    if (file.size() > max_bytes)
        file.seek(file.size() - max_bytes);
    return file.read(max_bytes);
}

} // namespace

CrashReportUploader::CrashReportUploader(const QString& folder, const QByteArray& metadata,
                                         Transport transport, QObject* parent)
    : QObject(parent), m_folder(folder), m_metadata(metadata), m_transport(std::move(transport))
{
}

QStringList CrashReportUploader::pendingReports() const
{
    const QDir dir(m_folder);
    QStringList names =
        dir.entryList({QString(kReportPrefix) + "*" + kReportSuffix}, QDir::Files, QDir::Name);
    for (QString& name : names)
        name = dir.absoluteFilePath(name);
    return names;
}

QByteArray CrashReportUploader::uploadBody(const QString& report) const
{
    QByteArray body = read_tail(report, kMaxLogBytes);
    // The log line holds a bare file name of the folder; anything else is not attached.
    const QRegularExpression log_line(QStringLiteral("^Log file: ([^/\\n]+\\.log)$"),
                                      QRegularExpression::MultilineOption);
    // The multiline option lets the pattern match a line inside the report. A header that says
    // "none" does not end in .log, so nothing is attached.
    const QRegularExpressionMatch match = log_line.match(QString::fromUtf8(body));
    if (match.hasMatch()) {
        const QString log = QDir(m_folder).absoluteFilePath(match.captured(1));
        body += "\n--- " + match.captured(1).toUtf8() + " ---\n" + read_tail(log, kMaxLogBytes);
    }
    return body;
}

int CrashReportUploader::uploadPending(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return 0;
    const QStringList reports = pendingReports();
    for (const QString& report : reports) {
        // The signal follows the rename and still carries the old path, so a receiver must not
        // expect an accepted report to be found there.
        auto done = [this, report](bool accepted) {
            if (accepted)
                QFile::rename(report, report + QStringLiteral(".sent"));
            emit signalReportDone(report, accepted);
        };
        if (m_transport)
            m_transport(url, m_metadata, uploadBody(report), done);
        else
            postWithQt(url, m_metadata, uploadBody(report), done);
    }
    // This counts the reports handed over, not those accepted; outcomes arrive through
    // signalReportDone.
    return reports.size();
}

void CrashReportUploader::postWithQt(const QUrl& url, const QByteArray& metadata, const QByteArray& body,
                                     std::function<void(bool)> done)
{
    if (!mp_network)
        mp_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
    request.setRawHeader("X-Crash-Metadata", metadata);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = mp_network->post(request, body);
    // The result is read before the reply is released, and deleteLater is used because the reply
    // is still emitting its own signal here.
    connect(reply, &QNetworkReply::finished, this, [reply, done]() {
        done(reply->error() == QNetworkReply::NoError);
        reply->deleteLater();
    });
}

} // namespace Crash
} // namespace Noxa
