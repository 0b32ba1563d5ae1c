/*
 * Exercises the log's sinks, level filters, message macros and command line option through its
 * public functions. Most tests register a callback or a file, log a few messages and then check
 * what collect() stored or what the file contains. The log's state is global, so the LogTest
 * fixture silences stderr before each test and shuts the log down after it. That shutdown runs
 * when a test's local objects are already gone, so a callback with a close handler on such an
 * object has to be removed inside the test.
 */
#include "platform/log/Log.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace Noxa;

namespace {

// Receives what collect() and on_close() are told through their user pointer. Entry i of messages
// and entry i of preambles belong to the same log call, as both are added under one lock.
struct Collected
{
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> messages;
    std::vector<std::string> preambles;
    int closed = 0;
};

// Copies the text into strings of its own, so the entries stay valid after the callback returns.
// The lock matters because several threads may log at the same time.
void collect(void* user, const Log::Message& m)
{
    auto* c = static_cast<Collected*>(user);
    std::lock_guard<std::mutex> lock(c->mutex);
    c->messages.emplace_back(m.verbosity, m.message);
    c->preambles.emplace_back(m.preamble);
}

void on_close(void* user)
{
    static_cast<Collected*>(user)->closed++;
}

class LogTest : public ::testing::Test
{
protected:
    // With stderr off, the cutoff depends only on the sinks a test adds, which CutoffFollowsSinks
    // relies on.
    void SetUp() override { Log::set_stderr_verbosity(Log::Verbosity_OFF); }
    void TearDown() override { Log::shutdown(); }
};

} // namespace

TEST_F(LogTest, CallbackReceivesOnlyItsLevels)
{
    Collected c;
    Log::add_callback("test", collect, &c, Log::Verbosity_WARNING);
    NOXA_LOG_F(INFO, "info %d", 1);
    NOXA_LOG_F(WARNING, "warning %d", 2);
    NOXA_LOG_S(ERROR) << "error " << 3;
    NOXA_VLOG_F(1, "detail");
    // A sink set to WARNING takes warnings and errors; INFO and the detail level 1 lie beyond it
    // and are dropped.
    ASSERT_EQ(c.messages.size(), 2u);
    EXPECT_EQ(c.messages[0], std::make_pair(int(Log::Verbosity_WARNING), std::string("warning 2")));
    EXPECT_EQ(c.messages[1], std::make_pair(int(Log::Verbosity_ERROR), std::string("error 3")));
}

namespace {

// A value whose formatting is counted, to see whether a message was built at all.
struct CountedFormat
{
    // A pointer, so that copies of the value all count into the same variable.
    int* formatted;
};

std::ostream& operator<<(std::ostream& out, const CountedFormat& c)
{
    ++*c.formatted;
    return out << "counted";
}

} // namespace

TEST_F(LogTest, StreamMacroSkipsDisabledLevelsBeforeFormatting)
{
    Collected c;
    Log::add_callback("test", collect, &c, Log::Verbosity_WARNING);
    int evaluated = 0;
    int formatted = 0;
    // Two counters separate two costs: evaluated tells whether the operand was computed at all,
    // formatted whether it was written to the stream.
    auto value = [&] {
        ++evaluated;
        return CountedFormat{&formatted};
    };
    NOXA_LOG_S(INFO) << "info " << value();
    // The comma expression raises the counter and then yields 1 for %d, so it shows whether the
    // arguments of a disabled printf-style call are evaluated.
    NOXA_VLOG_F(1, "%d", (++evaluated, 1));
    EXPECT_EQ(evaluated, 0);
    EXPECT_EQ(formatted, 0);
    EXPECT_TRUE(c.messages.empty());

    NOXA_LOG_S(WARNING) << "warning " << value();
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(formatted, 1);
    ASSERT_EQ(c.messages.size(), 1u);
    EXPECT_EQ(c.messages[0].second, "warning counted");

    // The macro is one expression: it fits an unbraced if / else without taking the else.
    bool else_taken = false;
    // The condition is false because evaluated is 1 here. A macro that expanded to a bare if would
    // capture this else, and else_taken would stay false.
    if (evaluated < 0)
        NOXA_LOG_S(ERROR) << "never";
    else
        else_taken = true;
    EXPECT_TRUE(else_taken);
    EXPECT_EQ(c.messages.size(), 1u);
}

TEST_F(LogTest, CutoffFollowsSinks)
{
    EXPECT_EQ(Log::current_verbosity_cutoff(), Log::Verbosity_OFF);
    Collected c;
    Log::add_callback("a", collect, &c, 2);
    EXPECT_EQ(Log::current_verbosity_cutoff(), 2);
    Log::remove_callback("a");
    EXPECT_EQ(Log::current_verbosity_cutoff(), Log::Verbosity_OFF);
}

TEST_F(LogTest, NamedCallbacksFromTwoThreadsThenRemoved)
{
    Collected a, b;
    Log::add_callback("A", collect, &a, Log::Verbosity_INFO, on_close);
    Log::add_callback("B", collect, &b, Log::Verbosity_INFO, on_close);

    // Each thread sets its own name before it logs, so its preambles can be told from those of the
    // other thread.
    auto worker = [](const char* name) {
        Log::set_thread_name(name);
        for (int i = 0; i < 200; ++i)
            NOXA_LOG_F(INFO, "%s %d", name, i);
    };
    std::thread t1(worker, "worker one");
    std::thread t2(worker, "worker two");
    t1.join();
    t2.join();
    // Two threads with 200 messages each give 400 per callback. The lists are read without the
    // lock because both threads have been joined.
    EXPECT_EQ(a.messages.size(), 400u);
    EXPECT_EQ(b.messages.size(), 400u);
    int from_one = 0;
    // Each comparison adds 0 or 1, so the sum is the number of preambles that carry the first
    // thread's name.
    for (const std::string& p : a.preambles)
        from_one += p.find("[worker one") != std::string::npos;
    EXPECT_EQ(from_one, 200);

    EXPECT_TRUE(Log::remove_callback("A"));
    // The close handler runs once, on removal. The second removal finds no such id and returns
    // false.
    EXPECT_EQ(a.closed, 1);
    EXPECT_FALSE(Log::remove_callback("A"));
    NOXA_LOG_F(INFO, "after removal");
    EXPECT_EQ(a.messages.size(), 400u);
    EXPECT_EQ(b.messages.size(), 401u);
    // Removed here, while `b` lives: the log's shutdown would close it after the test returned.
    EXPECT_TRUE(Log::remove_callback("B"));
    EXPECT_EQ(b.closed, 1);
}

TEST_F(LogTest, CallbackWithSameIdIsReplaced)
{
    Collected first, second;
    Log::add_callback("same", collect, &first, Log::Verbosity_INFO);
    Log::add_callback("same", collect, &second, Log::Verbosity_INFO);
    NOXA_LOG_F(INFO, "x");
    // Registering an id again drops the earlier callback, so the message arrives once and only at
    // the newer object.
    EXPECT_TRUE(first.messages.empty());
    EXPECT_EQ(second.messages.size(), 1u);
}

TEST_F(LogTest, FileSinkTruncatesAndFilters)
{
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("run.log").toStdString();
    {
        // The inner block closes this file, and so writes out its content, before the log opens
        // the same path.
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old content that must go\n");
    }
    ASSERT_TRUE(Log::add_file(path, Log::FileMode::Truncate, Log::Verbosity_WARNING));
    NOXA_LOG_F(INFO, "not in file");
    NOXA_LOG_F(ERROR, "in file");
    EXPECT_TRUE(Log::remove_file(path));

    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_FALSE(text.contains("old content"));
    EXPECT_FALSE(text.contains("not in file"));
    EXPECT_TRUE(text.contains("error: in file"));

    // The parent folder does not exist; the call reports failure and does not create it.
    EXPECT_FALSE(Log::add_file("/nonexistent-folder/x/run.log", Log::FileMode::Append, 0));
}

TEST_F(LogTest, FileSinkIsPrivateAndNeverFollowsASymbolicLink)
{
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath("elsewhere.txt");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me\n");
    }
    const QString link = QDir(dir.path()).filePath("run.log");
    ASSERT_TRUE(QFile::link(target, link));
    // Truncate is used because following the link would empty the target, which the read below
    // would reveal.
    EXPECT_FALSE(Log::add_file(link.toStdString(), Log::FileMode::Truncate, Log::Verbosity_INFO));
    NOXA_LOG_F(ERROR, "must not reach the link's target");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me\n"));

    const std::string own = QDir(dir.path()).filePath("own.log").toStdString();
    // The file does not exist yet, so this also shows that Append creates it.
    ASSERT_TRUE(Log::add_file(own, Log::FileMode::Append, Log::Verbosity_INFO));
    EXPECT_TRUE(Log::remove_file(own));
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // An empty result after masking means that neither the group nor others may read or write the
    // file.
    EXPECT_EQ(QFileInfo(QString::fromStdString(own)).permissions() & others, QFile::Permissions());
}

TEST_F(LogTest, PreambleHasDateUptimeThreadAndLocation)
{
    Log::set_thread_name("main thread");
    const std::string p = Log::preamble(Log::Verbosity_WARNING, "/src/app/Widgets/MainWindow.cpp", 123);
    // The pattern asks for date and time with milliseconds, uptime in seconds, thread name, and
    // file with line and level. It expects MainWindow.cpp right after the thread name, so the
    // folders of the path must have been dropped.
    QRegularExpression re(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \( *\d+\.\d{3}s\) \[main thread +\] +)"
                          R"(MainWindow\.cpp:123 +WARN\| $)");
    EXPECT_TRUE(re.match(QString::fromStdString(p)).hasMatch()) << p;
}

TEST_F(LogTest, VerbosityOptionIsParsedAndRemoved)
{
    // The remaining field counts the arguments left after parsing, program name included: "app -v
    // 1 project.kfx" loses "-v" and "1" and keeps 2. A rejected value such as "-vbanana" is
    // removed as well, and the verbosity is then INFO.
    struct Case
    {
        std::vector<std::string> args;
        bool ok;
        int verbosity;
        int remaining;
    };
    const Case cases[] = {
        {{"app", "-v", "1", "project.kfx"}, true, 1, 2},
        {{"app", "-v2"}, true, 2, 1},
        {{"app", "-v=WARNING"}, true, Log::Verbosity_WARNING, 1},
        {{"app", "-vOFF", "x"}, true, Log::Verbosity_OFF, 2},
        {{"app", "-vbanana"}, false, Log::Verbosity_INFO, 1},
        {{"app", "-v"}, false, Log::Verbosity_INFO, 1},
        {{"app"}, true, Log::Verbosity_INFO, 1},
    };
    for (const Case& c : cases) {
        // Log::init takes writable char pointers and rearranges them, so it works on a copy and
        // the case stays intact for the checks.
        std::vector<std::string> storage = c.args;
        std::vector<char*> argv;
        for (std::string& s : storage)
            argv.push_back(&s[0]);
        // As in main, the list ends with a null pointer, and the check below expects one right
        // after the last remaining argument too.
        argv.push_back(nullptr);
        int argc = int(c.args.size());
        EXPECT_EQ(Log::init(argc, argv.data()), c.ok) << c.args.back();
        EXPECT_EQ(Log::stderr_verbosity(), c.verbosity) << c.args.back();
        EXPECT_EQ(argc, c.remaining) << c.args.back();
        EXPECT_EQ(argv[argc], nullptr);
        EXPECT_EQ(Log::thread_name(), "main thread");
    }
}

TEST_F(LogTest, CallbackThatLogsDoesNotDeadlock)
{
    Collected c;
    Log::add_callback("t", collect, &c, Log::Verbosity_INFO);
    // A callback that logs again must not deadlock.
    Log::add_callback(
        "reentrant",
        [](void*, const Log::Message& m) {
            // Only "outer" triggers another message. The nested call reaches this callback again
            // with "inner" and stops there, so the recursion ends after one step.
            if (std::string(m.message) == "outer")
                NOXA_LOG_F(INFO, "inner");
        },
        nullptr, Log::Verbosity_INFO);
    NOXA_LOG_F(INFO, "outer");
    // One message comes from the test and one from inside the callback; their order is not
    // checked.
    ASSERT_EQ(c.messages.size(), 2u);
}
