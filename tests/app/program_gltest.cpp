// The real program on a fresh account: started with an empty temporary home under the X server of
// the test, it opens its main window (grabbed into the screenshots), quits from File > Quit with
// exit code 0 and leaves its settings and this run's log in the home's own folders.

#include "app/ScreenshotDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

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

void xdotool(const QStringList& arguments)
{
    run_tool(QStringLiteral("xdotool"), arguments);
}

// The number of mapped windows of the process.
int visible_windows(const QString& pid)
{
    const QString ids =
        run_tool(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid});
    return ids.isEmpty() ? 0 : ids.split(QLatin1Char('\n')).size();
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
    // The program's standard output goes into the test's log, its error output into a file that
    // is checked (and copied into the log) at the end.
    program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    const QString errors_file = home.filePath("stderr.txt");
    program.setStandardErrorFile(errors_file);
    program.start(QStringLiteral(NOXA_PROGRAM), QStringList());
    ASSERT_TRUE(program.waitForStarted());

    // The main window, found by its title once it is mapped. The search is repeated: one may fail
    // when a window of the starting program goes away while it is being looked at.
    QString window;
    QElapsedTimer waited;
    waited.start();
    while (window.isEmpty() && waited.elapsed() < 60000 && program.state() == QProcess::Running) {
        window = run_tool(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                           QString::number(program.processId()), QStringLiteral("--name"),
                           QStringLiteral("^Holvane Tarnell - Registration Tool v")})
                     .section(QLatin1Char('\n'), 0, 0);
        if (window.isEmpty())
            QThread::msleep(100);
    }
    ASSERT_FALSE(window.isEmpty()) << "no main window appeared";
    ASSERT_EQ(program.state(), QProcess::Running);

    // Grabs until the window shows its dark colour at the left edge, below the menu bar, and right
    // of the tree either the viewer's own darker grey or the start screen, which the ready step
    // lays over the tree and the viewer in the palette's grey. (The viewer's drawing is checked
    // in the window's own tests.)
    const auto drawn = [](const QImage& image) {
        const QColor viewer =
            image.isNull() ? QColor() : image.pixelColor(image.width() * 3 / 5, image.height() / 2);
        return !image.isNull() && image.pixelColor(2, image.height() / 2) == QColor(45, 45, 45) &&
               viewer.red() <= 45 && viewer.red() == viewer.green() && viewer.green() == viewer.blue();
    };
    const QString shot = QStringLiteral(NOXA_SCREENSHOT_DIR) + QStringLiteral("/program_main_window.png");
    QDir().mkpath(QStringLiteral(NOXA_SCREENSHOT_DIR));
    QImage image;
    waited.restart();
    do {
        run_tool(QStringLiteral("import"), {QStringLiteral("-window"), window, shot});
        image = QImage(shot);
    } while (!drawn(image) && waited.elapsed() < 30000);
    ASSERT_FALSE(image.isNull()) << "the window could not be grabbed";
    EXPECT_TRUE(drawn(image));

    // File > Quit: open the File menu by a click on its title and, once its popup is mapped, pick
    // its last entry. A slow machine may lose a step; then the menu is closed and it starts again.
    const QString pid = QString::number(program.processId());
    const int windows_before = visible_windows(pid);
    const auto wait_for_windows = [&](const std::function<bool(int)>& done, int timeout_ms) {
        QElapsedTimer timer;
        timer.start();
        while (!done(visible_windows(pid)) && timer.elapsed() < timeout_ms)
            QThread::msleep(100);
    };
    for (int attempt = 0; attempt < 3 && program.state() == QProcess::Running; ++attempt) {
        if (visible_windows(pid) > windows_before) {
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            wait_for_windows([&](int n) { return n <= windows_before; }, 5000);
        }
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("16"),
                 QStringLiteral("10"), QStringLiteral("click"), QStringLiteral("1")});
        wait_for_windows([&](int n) { return n > windows_before; }, 15000);
        if (visible_windows(pid) <= windows_before)
            continue;
        xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
        program.waitForFinished(15000);
    }
    if (program.state() != QProcess::NotRunning && !program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        FAIL() << "File > Quit did not end the program";
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // No GL work ran before the viewer had its context.
    QFile errors(errors_file);
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    const QString error_text = QString::fromUtf8(errors.readAll());
    std::cerr << error_text.toStdString();
    EXPECT_FALSE(error_text.contains(QStringLiteral("no current GL context")));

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
