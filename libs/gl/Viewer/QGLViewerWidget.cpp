/*
 * Hosts a list of viewers in one OpenGL widget and passes Qt's events to the one selected by
 * m_current. Start-up and resizing reach every viewer in the list at that time, while painting and
 * input reach the current one. An index outside the list means no current viewer: nothing is
 * painted and input is handed to nobody.
 */
#include "gl/Viewer/QGLViewerWidget.h"

#include "gl/OpenGL/GL.h"
#include "gl/Viewer/ViewerBase.h"
#include "gl/Viewer/ViewerGL.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QOpenGLContext>

#include <iostream>

namespace Noxa {

QGLViewerWidget::QGLViewerWidget(QWidget* parent) : QOpenGLWidget(parent)
{
    setAttribute(Qt::WA_MouseTracking);
    setFocusPolicy(Qt::StrongFocus);
}

QGLViewerWidget::~QGLViewerWidget() = default;

// The viewer is neither initialized nor resized here; setCurrentViewer supplies a size that is
// already known.
int QGLViewerWidget::addViewer(ViewerBase* viewer)
{
    m_viewers.push_back(viewer);
    m_current = static_cast<int>(m_viewers.size()) - 1;
    return m_current;
}

void QGLViewerWidget::setCurrentViewer(int index)
{
    makeCurrent();
    m_current = index;
    ViewerBase* viewer = currentViewer();
    // A viewer added after the last resize still has its initial size of -1 and gets the real one
    // here.
    if (viewer && m_width > 0 && m_height > 0 && (viewer->width() != m_width || viewer->height() != m_height))
        viewer->resizeGL(m_width, m_height);
    update();
}

ViewerBase* QGLViewerWidget::currentViewer() const
{
    if (m_current < 0 || m_current >= static_cast<int>(m_viewers.size()))
        return nullptr;
    return m_viewers[m_current];
}

void QGLViewerWidget::initializeGL()
{
    makeCurrent();
    // This comes first because the GL functions loaded by GLEW must be ready before the viewers'
    // hooks use them.
    initialize_viewer_gl(context());
    set_viewer_default_gl_state();
    for (ViewerBase* viewer : m_viewers)
        viewer->initializeGL();
    std::cout << "QGLViewerWidget::initializeGL" << std::endl;
    std::cout << "Global Shared   context: " << static_cast<const void*>(QOpenGLContext::globalShareContext())
              << std::endl;
    std::cout << "Current         context: " << static_cast<const void*>(QOpenGLContext::currentContext())
              << std::endl;
}

void QGLViewerWidget::resizeGL(int w, int h)
{
    makeCurrent();
    m_width = w;
    m_height = h;
    for (ViewerBase* viewer : m_viewers)
        viewer->resizeGL(w, h);
    set_viewer_gl_viewport(w, h);
    update();
}

void QGLViewerWidget::paintGL()
{
    makeCurrent();
    ViewerBase* viewer = currentViewer();
    if (!viewer)
        return;
    viewer->updateCursor();
    viewer->paintGL();
}

// Qt makes the context current by itself only around its GL hooks, so it is done here for viewers
// that use GL while handling input. The call through the member pointer is virtual, so a derived
// viewer's override runs.
void QGLViewerWidget::forwardMouse(QMouseEvent* event, void (ViewerBase::*handler)(QMouseEvent*))
{
    makeCurrent();
    if (ViewerBase* viewer = currentViewer())
        (viewer->*handler)(event);
}

// Unlike the mouse handlers, the key handlers request no repaint, so a viewer whose picture
// changes on a key must do it itself.
void QGLViewerWidget::forwardKey(QKeyEvent* event, bool (ViewerBase::*handler)(QKeyEvent*))
{
    makeCurrent();
    ViewerBase* viewer = currentViewer();
    // An ignored key goes on to the parent widget.
    if (viewer && (viewer->*handler)(event))
        event->accept();
    else
        event->ignore();
}

void QGLViewerWidget::mousePressEvent(QMouseEvent* event)
{
    forwardMouse(event, &ViewerBase::mousePressEvent);
    update();
}

void QGLViewerWidget::mouseMoveEvent(QMouseEvent* event)
{
    forwardMouse(event, &ViewerBase::mouseMoveEvent);
    update();
}

void QGLViewerWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    forwardMouse(event, &ViewerBase::mouseDoubleClickEvent);
    update();
}

void QGLViewerWidget::mouseReleaseEvent(QMouseEvent* event)
{
    forwardMouse(event, &ViewerBase::mouseReleaseEvent);
    event->accept();
    update();
}

void QGLViewerWidget::wheelEvent(QWheelEvent* event)
{
    makeCurrent();
    if (ViewerBase* viewer = currentViewer())
        viewer->wheelEvent(event);
    update();
    // Accepted even without a current viewer, so the wheel does not go on to a parent widget.
    event->accept();
}

void QGLViewerWidget::keyPressEvent(QKeyEvent* event)
{
    forwardKey(event, &ViewerBase::keyPressEvent);
}

void QGLViewerWidget::keyReleaseEvent(QKeyEvent* event)
{
    forwardKey(event, &ViewerBase::keyReleaseEvent);
}

void QGLViewerWidget::closeEvent(QCloseEvent* event)
{
    emit signalClosed();
    QOpenGLWidget::closeEvent(event);
}

} // namespace Noxa
