// The rules of start-up that stand alone: window size, OpenGL warning, start file, locale, crash
// report address, names and metadata.

#include "app/Startup/AppIdentity.h"
#include "app/Startup/CrashSetup.h"
#include "app/Startup/Locale.h"
#include "app/Startup/StartFile.h"
#include "app/Startup/StartWindow.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <clocale>

using namespace Noxa;

namespace {

// Checks the decisions taken at start-up as plain functions from input to result: tables of cases
// pair a screen, command line or host with the expected answer. A refusal is mostly an empty
// string, which the caller can tell from a result without an error code. Where a rule touches the
// outside world, the tests use a temporary folder, a captured log or a private settings file, and
// those that change the working folder or the locale put it back.
TEST(StartWindow, SizeRuleByScreen)
{
    const struct
    {
        QSize screen;
        QSize window;
    } cases[] = {
        {{2560, 1440}, {1920, 1080}}, {{3840, 2160}, {1920, 1080}}, {{2559, 1440}, {1919, 1080}},
        {{2560, 1439}, {1920, 1079}}, {{1920, 1080}, {1440, 810}},  {{1366, 768}, {1024, 576}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startWindowSize(c.screen), c.window) << c.screen.width() << " x " << c.screen.height();
}

TEST(StartWindow, MaximizedWindowKeepsItsSize)
{
    Noxa::Test::LogCapture log;
    QWidget window;
    window.resize(300, 200);
    window.setWindowState(Qt::WindowMaximized);
    // The result tells whether the three-quarter rule was applied; a window already marked
    // maximized gets false.
    EXPECT_FALSE(sizeStartWindow(window, QSize(1920, 1080)));
    EXPECT_EQ(window.size(), QSize(300, 200));
    EXPECT_NE(log.infos().find("Start application maximized: 1"), std::string::npos);
    // ... up to the screen's size: un-maximized (or where nothing maximizes it) it fits the screen.
    QWidget large;
    large.resize(1608, 910);
    large.setWindowState(Qt::WindowMaximized);
    EXPECT_FALSE(sizeStartWindow(large, QSize(1366, 768)));
    // Both sides are over the limit here: 1608 is cut to 1366 and 910 to 768.
    EXPECT_EQ(large.size(), QSize(1366, 768));
    EXPECT_TRUE(large.windowState().testFlag(Qt::WindowMaximized));

    QWidget normal;
    EXPECT_TRUE(sizeStartWindow(normal, QSize(1920, 1080)));
    EXPECT_EQ(normal.size(), QSize(1440, 810));
    EXPECT_NE(log.infos().find("Start application maximized: 0"), std::string::npos);
}

TEST(StartWindow, OpenGLWarningBelowVersionFour)
{
    EXPECT_EQ(openGLWarningTitle(), "System does not meet recommended requirements.");
    EXPECT_TRUE(openGLVersionWarning(4, 0).isEmpty());
    EXPECT_TRUE(openGLVersionWarning(4, 6).isEmpty());
    EXPECT_TRUE(openGLVersionWarning(5, 0).isEmpty());
    EXPECT_EQ(openGLVersionWarning(3, 3), "Current OpenGL version: 3.3 should be > 4.0\n\n"
                                          "You can proceed, but this might cause visualization problems");
    // A negative minor number counts as below 4.0 even though the major number is 4.
    EXPECT_FALSE(openGLVersionWarning(4, -1).isEmpty());
    // At 4.5 there is nothing to warn about, and the answer is false.
    EXPECT_FALSE(warnAboutOpenGLVersion(4, 5));
}

// Gives each test a folder of its own with files that differ in ending, letter case and spaces,
// and makes it the working folder so that relative paths can be tried.
class StartFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char* name : {"site.tgx", "site.TGX", "site.kfx", "my survey.tgx"}) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // A folder with the project ending, to show that acceptance looks at existence and ending
        // and not at the kind of entry.
        ASSERT_TRUE(QDir(dir.path()).mkdir("folder.tgx"));
        m_cwd = QDir::currentPath();
        // The canonical path has symbolic links resolved; the tests build their expected paths the
        // same way, so a temporary folder behind a link still compares equal.
        QDir::setCurrent(QFileInfo(dir.path()).canonicalFilePath());
    }
    // Runs before the members are destroyed, so the temporary folder is no longer the working
    // folder when it is removed.
    void TearDown() override { QDir::setCurrent(m_cwd); }

    QTemporaryDir dir;
    QString m_cwd;
};

TEST_F(StartFileTest, AcceptsAnExistingTgxPathOnly)
{
    const QString base = QFileInfo(dir.path()).canonicalFilePath() + "/";
    const struct
    {
        QString command_line;
        QString expected;
    } cases[] = {
        {base + "site.tgx", base + "site.tgx"},
        {"\"" + base + "site.tgx\"", base + "site.tgx"},
        {"site.tgx", base + "site.tgx"}, // relative: against the working folder
        {base + "folder.tgx", base + "folder.tgx"},
        {base + "my survey.tgx", base + "my survey.tgx"},
        {base + "site.TGX", ""},
        {base + "site.kfx", ""},
        {base + "missing.tgx", ""},
        {base + "site.tgx -v 1", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acceptedStartFile(c.command_line), c.expected) << c.command_line.toStdString();
}

// A project named on the command line that cannot be opened is named, with why, instead of a
// silent start screen.
TEST_F(StartFileTest, AStartFileThatCannotBeOpenedIsNamedWithWhy)
{
    const QString base = QFileInfo(dir.path()).canonicalFilePath() + "/";
    const struct
    {
        QString command_line;
        QString problem;
    } cases[] = {
        {base + "site.tgx", ""},
        {"", ""},
        {base + "missing.tgx", "not found: " + base + "missing.tgx"},
        {"\"" + base + "gone/away.tgx\"", "not found: " + base + "gone/away.tgx"},
        {"missing.tgx", "not found: " + base + "missing.tgx"}, // relative: against the working folder
        {base + "site.kfx", "not a project file (.tgx): " + base + "site.kfx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startFileProblem(c.command_line), c.problem) << c.command_line.toStdString();
}

TEST_F(StartFileTest, ASinglePathArgumentArrivesWhole)
{
    const QString path = QFileInfo(dir.path()).canonicalFilePath() + "/my survey.tgx";
    // The program name is dropped and the remaining arguments are joined with single spaces; no
    // quotes are added, so the result can go straight into acceptedStartFile.
    EXPECT_EQ(commandLineText({"/usr/bin/TarnellRegister", path}), path);
    EXPECT_EQ(acceptedStartFile(commandLineText({"/usr/bin/TarnellRegister", path})), path);
    EXPECT_EQ(commandLineText({"/usr/bin/TarnellRegister"}), QString());
    EXPECT_EQ(commandLineText({"prog", "a", "b"}), "a b");
}

TEST(Locale, FallsBackWhenTheWantedLocaleIsMissing)
{
    // Passing null only queries the locale. The answer is copied into a string because a later
    // setlocale call may overwrite the text it points to.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    Noxa::Test::LogCapture log;
    // Candidates are tried in order; the missing first one is logged as an error and the second is
    // taken.
    EXPECT_EQ(setCharacterLocale({"xx_NOWHERE.utf8", "C.UTF-8"}), "C.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
    EXPECT_NE(log.errors().find("Locale xx_NOWHERE.utf8 is not available"), std::string::npos);

    // With no usable candidate the result is empty and the locale set above stays in force.
    EXPECT_EQ(setCharacterLocale({"xx_NOWHERE.utf8"}), "");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8"); // unchanged
    std::setlocale(LC_CTYPE, before.c_str());
}

TEST(CrashSetup, ReportAddressOnlyFromAPlainHost)
{
    const struct
    {
        QString host;
        QString url;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"reports.example.org", "https://reports.example.org/crash-report/v1/send"},
        {"reports.example.org:8443", "https://reports.example.org:8443/crash-report/v1/send"},
        {"evil.example.org/other?x=1", ""},
        {"user@reports.example.org", ""},
        {"reports.example.org#frag", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(crashReportUrl(c.host), c.url) << c.host.toStdString();
}

TEST(CrashSetup, NoAddressUnlessTheSettingIsThere)
{
    QTemporaryDir dir;
    // An ini file in the temporary folder keeps the user's own settings out of the test.
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    EXPECT_TRUE(crashReportHost(settings).isEmpty());
    // The empty host passes through crashReportUrl as an empty address and ends up as an empty
    // report_url, while the other fields are still filled in.
    const Crash::CrashReportConfig config =
        crashReportConfig("/tmp/logs", crashReportUrl(crashReportHost(settings)));
    EXPECT_TRUE(config.report_url.empty());
    EXPECT_EQ(config.log_folder, "/tmp/logs");
    EXPECT_EQ(config.app_name, "TarnellRegister");
    EXPECT_EQ(config.log_app_name, "TarnellRegister");
    EXPECT_EQ(config.app_version, "2.4.3");

    settings.setValue(kCrashReportHostKey, "reports.example.org");
    EXPECT_EQ(crashReportUrl(crashReportHost(settings)), "https://reports.example.org/crash-report/v1/send");
}

TEST(AppIdentity, TitlesAndCrashMetadata)
{
    EXPECT_EQ(applicationTitle(), "Tarnell - Registration Tool");
    EXPECT_EQ(windowTitleText(), "Holvane Tarnell - Registration Tool v2.4.3");
    // The anchors demand the complete text: these four keys in this order, without spaces. The
    // revision differs between builds, so only its alphabet is checked.
    const QRegularExpression metadata(
        R"(^\{"app":"TarnellRegister","product":"Tarnell","revision":"[0-9a-z]+","version":"2\.4\.3"\}$)");
    EXPECT_TRUE(metadata.match(QString::fromUtf8(crashMetadataJson())).hasMatch())
        << crashMetadataJson().toStdString();
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$)").match(buildTimestamp()).hasMatch());
}

} // namespace
