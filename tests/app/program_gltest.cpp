// The real program on a fresh account: started with an empty temporary home under the X server of
// the test, it opens its main window (grabbed into the screenshots), quits from File > Quit with
// exit code 0 and leaves its settings and this run's log in the home's own folders.

#include "app/ScreenshotDir.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs a helper tool to its end and returns its standard output, trimmed; empty on failure.
QString run_tool(const QString& program, const QStringList& arguments, int timeout_ms = 30000)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(timeout_ms) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

bool tools_present()
{
    return !run_tool(QStringLiteral("sh"),
                     {QStringLiteral("-c"), QStringLiteral("command -v xdotool import")})
                .isEmpty();
}

TEST(Program, OpensItsWindowAndQuitsWithItsSettingsWritten)
{
    if (!tools_present())
        GTEST_SKIP() << "xdotool and ImageMagick's import are needed";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(".config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(".local/share"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(NOXA_PROGRAM), QStringList());
    ASSERT_TRUE(program.waitForStarted());

    // The main window, found by its title once it is mapped.
    const QString window =
        run_tool(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--pid"), QString::number(program.processId()), QStringLiteral("--name"),
                  QStringLiteral("^Holvane Tarnell - Registration Tool v")},
                 60000)
            .section(QLatin1Char('\n'), 0, 0);
    ASSERT_FALSE(window.isEmpty()) << "no main window appeared";
    // Let the first frames settle before the grab.
    program.waitForFinished(3000);
    ASSERT_EQ(program.state(), QProcess::Running);

    const QString shot = QStringLiteral(NOXA_SCREENSHOT_DIR) + QStringLiteral("/program_main_window.png");
    QDir().mkpath(QStringLiteral(NOXA_SCREENSHOT_DIR));
    run_tool(QStringLiteral("import"), {QStringLiteral("-window"), window, shot});
    const QImage image(shot);
    ASSERT_FALSE(image.isNull()) << "the window could not be grabbed";
    // The dark window colour appears at the left edge, below the menu bar.
    EXPECT_EQ(image.pixelColor(2, image.height() / 2), QColor(45, 45, 45));

    // File > Quit: open the File menu by a click on its title, pick its last entry.
    run_tool(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("16"),
              QStringLiteral("10"), QStringLiteral("click"), QStringLiteral("1")});
    program.waitForFinished(1000);
    run_tool(QStringLiteral("xdotool"),
             {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("200"), QStringLiteral("Up"),
              QStringLiteral("Return")});
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        FAIL() << "File > Quit did not end the program";
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const QString settings_file = home.filePath(".config/Holvane/Tarnell.conf");
    ASSERT_TRUE(QFileInfo::exists(settings_file));
    QSettings settings(settings_file, QSettings::IniFormat);
    EXPECT_TRUE(settings.contains(QStringLiteral("TarnellRegister/MainWindow/WindowMaximized")));
    EXPECT_TRUE(settings.contains(QStringLiteral("TarnellRegister/MainWindow/RecentProjectFiles")));

    const QDir log_folder(home.filePath(".local/share/Holvane/Tarnell"));
    EXPECT_EQ(log_folder.entryList({QStringLiteral("*_TarnellRegister.log")}, QDir::Files).size(), 1);
    EXPECT_EQ(QFileInfo(log_folder.path()).permissions() & 0x0077, 0) << "the log folder is the user's own";
}

} // namespace
