/*
 * Chooses the main window's first size and checks the OpenGL version. For the check,
 * openGLVersion() reads the numbers, openGLVersionWarning() turns them into a text, and
 * warnAboutOpenGLVersion() shows a box only when that text is not empty. The (0, 0) of a widget
 * without a valid context counts as too old and gives the warning.
 */
#include "app/Startup/StartWindow.h"

#include "platform/log/Log.h"

#include <QMessageBox>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QWidget>

#include <iostream>

namespace Noxa {

QSize startWindowSize(const QSize& screen)
{
    const int w = screen.width();
    const int h = screen.height();
    // The factor 3 is kept on both sides: 7680 is 3 * 2560 and 4320 is 3 * 1440. Both sides of the
    // screen must be large enough, so 3440 x 1400 falls through and gives 2580 x 1050.
    if (3 * w >= 7680 && 3 * h >= 4320)
        return QSize(1920, 1080);
    return QSize(3 * w / 4, 3 * h / 4);
}

bool sizeStartWindow(QWidget& window, const QSize& screen)
{
    const bool maximized = window.windowState().testFlag(Qt::WindowMaximized);
    NOXA_LOG_F(INFO, "Start application maximized: %d", maximized ? 1 : 0);
    if (maximized) {
        // Its size is the one it gets back when it is no longer maximized, and the one it shows
        // where nothing maximizes it: never larger than the screen's area.
        // A resize drops the maximized state: set it again.
        window.resize(window.size().boundedTo(screen));
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
        return false;
    }
    const QSize size = startWindowSize(screen);
    if (size == QSize(1920, 1080))
        std::cout << "Resize Window to FullHD." << std::endl;
    else
        std::cout << "Resize Window to: " << size.width() << " x " << size.height() << std::endl;
    window.resize(size);
    return true;
}

QString openGLWarningTitle()
{
    return QStringLiteral("System does not meet recommended requirements.");
}

QString openGLVersionWarning(int major, int minor)
{
    if (major > 4 || (major == 4 && minor >= 0))
        return {};
    return QStringLiteral("Current OpenGL version: %1.%2 should be > 4.0\n\n"
                          "You can proceed, but this might cause visualization problems")
        .arg(major)
        .arg(minor);
}

QPair<int, int> openGLVersion(QOpenGLWidget& widget)
{
    if (!widget.context() || !widget.context()->isValid())
        return {0, 0};
    // glGetIntegerv answers for the current context only. A context older than OpenGL 3.0 does not
    // know these two queries and leaves the zeros in place, which again reads as too old.
    widget.makeCurrent();
    GLint major = 0;
    GLint minor = 0;
    QOpenGLFunctions* gl = widget.context()->functions();
    gl->glGetIntegerv(GL_MAJOR_VERSION, &major);
    gl->glGetIntegerv(GL_MINOR_VERSION, &minor);
    widget.doneCurrent();
    return {major, minor};
}

bool warnAboutOpenGLVersion(int major, int minor, QWidget* parent)
{
    const QString text = openGLVersionWarning(major, minor);
    if (text.isEmpty())
        return false;
    QMessageBox box(QMessageBox::Warning, openGLWarningTitle(), text, QMessageBox::Ok, parent);
    box.exec();
    return true;
}

} // namespace Noxa
