// A crash in a child process leaves a local report with a backtrace and sends nothing, even when a
// report address is configured: reports are only offered at the next start.

#include "platform/crash/CrashGuard.h"
#include "platform/log/Log.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Noxa;

namespace {

// The child is this same test program started again, so the environment carries the folder, the
// kind of crash and the address from the parent to it.
const char* const kFolderVariable = "NOXA_CRASH_TEST_FOLDER";
const char* const kKindVariable = "NOXA_CRASH_TEST_KIND";
const char* const kUrlVariable = "NOXA_CRASH_TEST_URL";
const QFile::Permissions kOwnerAndOthers = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                           QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
const char* const kChildLog = "2030-01-01_00-00-00_TarnellRegister.log";

// Being volatile, its value is unknown to the compiler, which therefore has to treat the recursion
// below as one that can end.
volatile int g_keep_going = 1;
volatile std::uintptr_t g_bad_address = 0; // read at run time, so the write below cannot be optimised out

} // namespace

// Named so the report's backtrace can be searched for them.
// The null write is the crash under test: UndefinedBehaviorSanitizer must let it reach the signal.
extern "C" __attribute__((noinline, no_sanitize("undefined"))) void noxa_test_crash_by_null_write()
{
    *reinterpret_cast<volatile int*>(g_bad_address) = 42;
}

// C linkage leaves the name unmangled and noinline gives the function a frame of its own, so the
// plain name can appear in the backtrace.
extern "C" __attribute__((noinline)) void noxa_test_crash_by_abort()
{
    std::abort();
}

// Uses up the stack: with at least 4096 bytes per call, a stack of 8 MiB is gone after about 2000
// calls. Adding frame[0] after the inner call returns keeps the compiler from turning the
// recursion into a loop that needs no stack.
extern "C" __attribute__((noinline)) int noxa_test_crash_by_recursion(int depth)
{
    volatile char frame[4096];
    frame[0] = char(depth);
    if (!g_keep_going)
        return frame[0];
    return noxa_test_crash_by_recursion(depth + 1) + frame[0];
}

// Runs only in the child that CrashGuard.ChildCrash starts.
TEST(DISABLED_CrashChild, Crash)
{
    const char* folder = std::getenv(kFolderVariable);
    const char* kind = std::getenv(kKindVariable);
    // Without these variables, as when disabled tests are run by hand, the test fails here and
    // does not crash.
    ASSERT_TRUE(folder && kind);
    Crash::CrashReportConfig config;
    config.app_name = "TarnellRegister";
    config.app_version = "2.4.3";
    config.metadata_json =
        R"({"app":"TarnellRegister","product":"Tarnell","revision":"abc","version":"2.4.3"})";
    // getenv returns null for an unset variable, and a std::string must not be built from null, so
    // a missing address becomes an empty string.
    config.report_url = std::getenv(kUrlVariable) ? std::getenv(kUrlVariable) : "";
    config.log_folder = folder;
    config.log_app_name = "TarnellRegister";
    ASSERT_TRUE(Crash::installCrashReporter(config));
    // The log file has to exist before the crash, since the backtrace lines sent to the log below
    // end up in it and the parent searches it for the function name.
    ASSERT_TRUE(
        Log::add_file(std::string(folder) + "/" + kChildLog, Log::FileMode::Truncate, Log::Verbosity_INFO));
    Crash::setStackTraceOutput([](const std::string& line) { NOXA_LOG_F(INFO, "%s", line.c_str()); });
    // A stack overflow leaves no room for a signal handler on the normal stack, so the crash runs
    // inside runGuarded, which provides an alternate one.
    Crash::runGuarded([&]() {
        // Any kind other than the two named ones, "overflow" included, ends in the recursion.
        const std::string k = kind;
        if (k == "segv")
            noxa_test_crash_by_null_write();
        else if (k == "abort")
            noxa_test_crash_by_abort();
        else
            noxa_test_crash_by_recursion(0);
    });
}

namespace {

struct CrashCase
{
    const char* kind;
    int signal;
    const char* signal_name;
    const char* function;
    // Set for one case only, so that both wordings of the report's address line are covered.
    bool with_address;
};

class CrashGuard : public ::testing::TestWithParam<CrashCase>
{
};

// Yields an empty string if the file cannot be opened, so a missing file shows up as a failed
// contains() check in the caller.
QString read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Starts this program again with only the crashing test selected, waits for it to die, and then
// judges the crash by what is left in the temporary folder and by the silence of a local listener.
TEST_P(CrashGuard, ChildCrashWritesALocalReportWithABacktraceAndSendsNothing)
{
    const CrashCase c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An earlier run's log; the child's own log is newer and is the one the report names.
    QFile earlier(dir.filePath("2020-01-01_00-00-00_TarnellRegister.log"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();

    // With an address configured the crash still sends nothing: a listener there sees no connection.
    QTcpServer listener;
    // No port is given, so the system picks a free one, which is then written into the address.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QString url =
        c.with_address
            ? QStringLiteral("https://127.0.0.1:%1/crash-report/v1/send").arg(listener.serverPort())
            : QString();

    QProcess child;
    // The child gets a copy of the whole environment, as it needs the same library and display
    // settings as the parent.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kFolderVariable, dir.path());
    env.insert(kKindVariable, c.kind);
    if (!url.isEmpty())
        env.insert(kUrlVariable, url);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=DISABLED_CrashChild.Crash", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(60000));
    // CrashExit means that a signal ended the child. A failed assertion in the child, or a handler
    // that swallowed the crash, would give a normal exit instead.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();

    const QStringList reports = QDir(dir.path()).entryList({"crash_*_TarnellRegister.txt"}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    const QString report_path = dir.filePath(reports.first());
    // The mask covers owner, group and others, so equality demands exactly read and write for the
    // owner, mode 0600, and nothing for anyone else.
    EXPECT_EQ(QFileInfo(report_path).permissions() & kOwnerAndOthers, QFile::ReadOwner | QFile::WriteOwner);
    const QString report = read_file(report_path);
    EXPECT_TRUE(report.startsWith("TarnellRegister 2.4.3 crashed\n")) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Signal: %1 (%2)").arg(c.signal).arg(c.signal_name)));
    EXPECT_TRUE(report.contains(R"(Metadata: {"app":"TarnellRegister","product":"Tarnell")"));
    EXPECT_TRUE(report.contains(QStringLiteral("Log file: ") + kChildLog));
    EXPECT_TRUE(report.contains("Stack trace (most recent call last)"));
    EXPECT_TRUE(report.contains(c.function)) << report.toStdString();
    if (url.isEmpty())
        EXPECT_TRUE(report.contains("Report address: none; this report stays on this machine"));
    else
        EXPECT_TRUE(report.contains("Report address: " + url + "; offered at the next start"));

    // The backtrace also reached the run's log.
    EXPECT_TRUE(read_file(dir.filePath(kChildLog)).contains(c.function));

    // The child has ended by now. Events are handled first, then 200 ms are allowed for a late
    // connection, and the last check catches one that was already accepted and queued.
    QCoreApplication::processEvents();
    EXPECT_FALSE(listener.waitForNewConnection(200));
    EXPECT_FALSE(listener.hasPendingConnections());
}

// Two of the cases expect SIGSEGV, so it is the function name in the backtrace that tells the null
// write from the stack overflow.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashGuard,
    ::testing::Values(CrashCase{"segv", SIGSEGV, "SIGSEGV", "noxa_test_crash_by_null_write", false},
                      CrashCase{"abort", SIGABRT, "SIGABRT", "noxa_test_crash_by_abort", true},
                      CrashCase{"overflow", SIGSEGV, "SIGSEGV", "noxa_test_crash_by_recursion", false}),
    [](const ::testing::TestParamInfo<CrashCase>& info) {
        // Gives test names such as "segv" and "abort_with_address"; googletest accepts only
        // letters, digits and underscores here and needs them to be unique.
        return std::string(info.param.kind) + (info.param.with_address ? "_with_address" : "");
    });

TEST(CrashGuardInstall, RefusesAnEmptyFolder)
{
    Crash::CrashReportConfig config;
    EXPECT_FALSE(Crash::installCrashReporter(config));
}

TEST(CrashGuardInstall, RunGuardedRunsTheBodyAndRestoresTheSignalStack)
{
    // With a null first argument sigaltstack changes nothing and only reports the current setting,
    // here and in the two queries below.
    stack_t before = {};
    ASSERT_EQ(sigaltstack(nullptr, &before), 0);
    int runs = 0;
    Crash::runGuarded([&]() {
        stack_t inside = {};
        sigaltstack(nullptr, &inside);
        // A cleared SS_DISABLE flag means that an alternate signal stack is in force while the
        // body runs.
        EXPECT_FALSE(inside.ss_flags & SS_DISABLE);
        ++runs;
    });
    EXPECT_EQ(runs, 1);
    stack_t after = {};
    ASSERT_EQ(sigaltstack(nullptr, &after), 0);
    EXPECT_EQ(after.ss_flags, before.ss_flags);
    EXPECT_EQ(after.ss_sp, before.ss_sp);
}

} // namespace
