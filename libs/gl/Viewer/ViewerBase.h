#pragma once
// The protocol of a viewer hosted by QGLViewerWidget: a plain Qt object (a child of the host)
// whose virtual hooks the host calls with its context current. The mouse mode decides the host's
// cursor and mouse tracking; key hooks return whether they handled the key.

#include "gl/Viewer/ViewerModes.h"

#include <QObject>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class QWidget;

namespace Noxa {

class ViewerBase : public QObject
{
    Q_OBJECT

public:
    enum MouseMode { View = 0, Pick = 1 };

    explicit ViewerBase(QWidget* host);
    ~ViewerBase() override;

    // 0 View: open-hand cursor, no mouse tracking; 1 Pick: arrow cursor, mouse tracking. Other
    // values are stored without a tracking change. The cursor follows at the next paint.
    virtual void setMouseMode(const int& mode);
    virtual void initializeGL() {}
    // Stores the size.
    virtual void resizeGL(int width, int height);
    virtual void paintGL() {}
    virtual void mousePressEvent(QMouseEvent*) {}
    virtual void mouseMoveEvent(QMouseEvent*) {}
    virtual void mouseReleaseEvent(QMouseEvent*) {}
    virtual void wheelEvent(QWheelEvent*) {}
    virtual void mouseDoubleClickEvent(QMouseEvent*) {}
    virtual bool keyPressEvent(QKeyEvent*) { return false; }
    virtual bool keyReleaseEvent(QKeyEvent*) { return false; }

    // Sets the host's cursor from the mouse mode (other modes leave it alone).
    void updateCursor();

    int mouseMode() const { return m_mouse_mode; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    QWidget* host() const { return m_host; }
    ViewerModes& modes() { return m_modes; }

signals:
    void signalAutoBufferSwap(bool);
    void signalResized();

private slots:
    void slotSendResized();

protected:
    QWidget* m_host;
    int m_width = -1;
    int m_height = -1;
    ViewerModes m_modes;
    int m_mouse_mode = View;
};

} // namespace Noxa
