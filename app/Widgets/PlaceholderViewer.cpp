/*
 * Clears the frame to one flat colour, counts the paints and passes redraw requests to the host;
 * GLEW must be included before other OpenGL headers.
 */
#include <GL/glew.h>

#include "app/Widgets/PlaceholderViewer.h"

#include <QWidget>

namespace Noxa {

constexpr float PlaceholderViewer::kBackground[3];

PlaceholderViewer::PlaceholderViewer(QWidget* host) : ViewerBase(host)
{
}

void PlaceholderViewer::paintGL()
{
    ++m_paint_count;
    glClearColor(kBackground[0], kBackground[1], kBackground[2], 1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void PlaceholderViewer::slotRedrawAll()
{
    if (m_host)
        m_host->update();
}

} // namespace Noxa
