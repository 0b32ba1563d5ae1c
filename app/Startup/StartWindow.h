#pragma once
// The main window's first size and the OpenGL version check of start-up.

#include <QPair>
#include <QSize>
#include <QString>

class QOpenGLWidget;
class QWidget;

namespace Noxa {

// 1920 x 1080 on a screen of at least 2560 x 1440, else three quarters (integer division) of the
// screen's width and height.
QSize startWindowSize(const QSize& screen);

// Logs "Start application maximized: 1|0"; a window that is not maximized is resized by
// startWindowSize and the size is printed, a maximized one keeps its size up to the screen's.
// `screen` is the area windows may take (the screen less its panels). Returns whether the size rule
// was applied.
bool sizeStartWindow(QWidget& window, const QSize& screen);

// "System does not meet recommended requirements."
QString openGLWarningTitle();
// The warning for an OpenGL version below 4.0; empty for 4.0 and above.
QString openGLVersionWarning(int major, int minor);
// The OpenGL version (GL_MAJOR_VERSION, GL_MINOR_VERSION) of the widget's context; (0, 0) when the
// widget has no valid context.
QPair<int, int> openGLVersion(QOpenGLWidget& widget);
// Shows the warning as a modal box with one OK button when the version is below 4.0.
bool warnAboutOpenGLVersion(int major, int minor, QWidget* parent = nullptr);

} // namespace Noxa
