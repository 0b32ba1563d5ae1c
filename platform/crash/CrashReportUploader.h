#pragma once
// Offers the crash reports that earlier runs left in the log folder to the crash-report address,
// when one is configured. With no address it sends nothing and makes no network request. Each
// report goes out once, by https only, as text: the report followed by the run log it names; an
// accepted report is renamed to "<report>.sent".

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace Noxa {
namespace Crash {

class CrashReportUploader : public QObject
{
    Q_OBJECT

public:
    // Delivers one body to the address and calls `done` with true when the server accepted it.
    using Transport = std::function<void(const QUrl& url, const QByteArray& metadata, const QByteArray& body,
                                         std::function<void(bool accepted)> done)>;

    // Without a transport, reports go out through Qt's network access (redirects from https to
    // http are refused).
    CrashReportUploader(const QString& folder, const QByteArray& metadata, Transport transport = {},
                        QObject* parent = nullptr);

    // Reports of the folder not yet sent, oldest first.
    QStringList pendingReports() const;
    // The report's text and the run log it names (the last 4 MiB of it).
    QByteArray uploadBody(const QString& report) const;

    // Hands every pending report to the transport; returns how many. An empty or non-https address
    // sends nothing.
    int uploadPending(const QString& address);

signals:
    void signalReportDone(const QString& report, bool accepted);

private:
    void postWithQt(const QUrl& url, const QByteArray& metadata, const QByteArray& body,
                    std::function<void(bool)> done);

    QString m_folder;
    QByteArray m_metadata;
    Transport m_transport;
    QNetworkAccessManager* mp_network = nullptr; // made on first use only
};

} // namespace Crash
} // namespace Noxa
