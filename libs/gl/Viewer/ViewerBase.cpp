/*
 * Holds the state that viewers share: the host widget, the last size and the mouse mode. If the
 * host is a QOpenGLWidget, its resized signal is passed on as signalResized; other hosts are not
 * connected.
 */
#include "gl/Viewer/ViewerBase.h"

#include <QOpenGLWidget>

#include <iostream>

namespace Noxa {

ViewerBase::ViewerBase(QWidget* host)
    : QObject(host), m_host(host), m_modes(host ? host->parentWidget() : nullptr)
{
    if (auto* gl_widget = qobject_cast<QOpenGLWidget*>(host))
        connect(gl_widget, &QOpenGLWidget::resized, this, &ViewerBase::slotSendResized);
}

ViewerBase::~ViewerBase() = default;

void ViewerBase::setMouseMode(const int& mode)
{
    m_mouse_mode = mode;
    if (mode == View) {
        std::cout << "Mouse Mode: View" << std::endl;
        m_host->setMouseTracking(false);
    } else if (mode == Pick) {
        std::cout << "Mouse Mode: Pick" << std::endl;
        m_host->setMouseTracking(true);
    }
    // The repaint is what applies the cursor, since the host calls updateCursor just before
    // painting.
    m_host->update();
}

void ViewerBase::resizeGL(int width, int height)
{
    m_width = width;
    m_height = height;
}

void ViewerBase::updateCursor()
{
    if (m_mouse_mode == View)
        m_host->setCursor(Qt::OpenHandCursor);
    else if (m_mouse_mode == Pick)
        m_host->setCursor(Qt::ArrowCursor);
}

void ViewerBase::slotSendResized()
{
    emit signalResized();
}

} // namespace Noxa
