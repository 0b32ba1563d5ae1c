// Crash reports of earlier runs go out only to a configured https address, once each.

#include "platform/crash/CrashReportUploader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace Noxa;

namespace {

// One call of the transport, kept so that the tests can check what would have gone out and in
// which order.
struct Sent
{
    QUrl url;
    QByteArray metadata;
    QByteArray body;
};

// Each test starts with two pending reports, one older report already marked as sent, and one log
// file that belongs to the newer pending report.
class Uploader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        write("2024-05-01_10-00-00_TarnellRegister.log", "line of the crashed run\n");
        write("crash_2024-05-01_10-05-00_77_TarnellRegister.txt",
              "TarnellRegister 2.4.3 crashed\nLog file: 2024-05-01_10-00-00_TarnellRegister.log\n\n#0 f()\n");
        // This report names a log outside the folder, so it must go out without any log attached.
        write("crash_2024-04-01_09-00-00_76_TarnellRegister.txt",
              "TarnellRegister 2.4.3 crashed\nLog file: ../../etc/passwd.log\n\n#0 g()\n");
        // The .sent suffix alone keeps this report out of the pending count, which the tests
        // expect to be 2.
        write("crash_2024-03-01_09-00-00_75_TarnellRegister.txt.sent", "already sent\n");
    }

    // Returns void because the ASSERT macros leave the function with a plain return.
    void write(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Calls done before it returns, so the outcome is settled when uploadPending comes back and no
    // event loop is needed. It captures the fixture, which must outlive the uploader.
    Crash::CrashReportUploader::Transport recording_transport(bool accept)
    {
        return [this, accept](const QUrl& url, const QByteArray& metadata, const QByteArray& body,
                              std::function<void(bool)> done) {
            sent.push_back({url, metadata, body});
            done(accept);
        };
    }

    QTemporaryDir dir;
    std::vector<Sent> sent;
    const QByteArray metadata = R"({"app":"TarnellRegister"})";
};

TEST_F(Uploader, WithoutAnHttpsAddressNothingIsSent)
{
    Crash::CrashReportUploader uploader(dir.path(), metadata, recording_transport(true));
    // Covers an empty address, plain http, text without a scheme, and https without a host.
    for (const QString& address :
         {QString(), QStringLiteral("http://reports.example.org/crash-report/v1/send"),
          QStringLiteral("not a url"), QStringLiteral("https:///no-host")}) {
        EXPECT_EQ(uploader.uploadPending(address), 0) << address.toStdString();
    }
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(uploader.pendingReports().size(), 2);
}

TEST_F(Uploader, AcceptedReportsAreSentOnceWithTheirOwnRunLog)
{
    Crash::CrashReportUploader uploader(dir.path(), metadata, recording_transport(true));
    const QString address = QStringLiteral("https://reports.example.org/crash-report/v1/send");
    EXPECT_EQ(uploader.uploadPending(address), 2);
    ASSERT_EQ(sent.size(), 2u);
    // Oldest first; the log named with a path outside the folder is not attached.
    EXPECT_TRUE(sent[0].body.contains("#0 g()"));
    // The dashes open an attached log, so their absence shows that none was added.
    EXPECT_FALSE(sent[0].body.contains("---"));
    EXPECT_TRUE(sent[1].body.contains("#0 f()"));
    EXPECT_TRUE(
        sent[1].body.contains("--- 2024-05-01_10-00-00_TarnellRegister.log ---\nline of the crashed run"));
    EXPECT_EQ(sent[1].url.toString(), address);
    EXPECT_EQ(sent[1].metadata, metadata);

    EXPECT_TRUE(uploader.pendingReports().isEmpty());
    // A second run finds nothing left, so an accepted report is not sent twice.
    EXPECT_EQ(uploader.uploadPending(address), 0);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(Uploader, RefusedReportsStayPending)
{
    Crash::CrashReportUploader uploader(dir.path(), metadata, recording_transport(false));
    // The result counts the reports handed to the transport, not those accepted: it is 2 although
    // both were refused.
    EXPECT_EQ(uploader.uploadPending(QStringLiteral("https://reports.example.org/crash-report/v1/send")), 2);
    EXPECT_EQ(uploader.pendingReports().size(), 2);
}

} // namespace
