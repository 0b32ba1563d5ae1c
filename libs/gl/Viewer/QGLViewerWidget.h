#pragma once
// The OpenGL widget that hosts viewers. It owns the context and the Qt event handlers: each
// handler makes the context current, hands the event to the current viewer and asks for a repaint.
// Its first initializeGL is the program's OpenGL start-up (context registry, shader folder, GLEW).

#include <QOpenGLWidget>

#include <vector>

namespace Noxa {

class ViewerBase;

class QGLViewerWidget : public QOpenGLWidget
{
    Q_OBJECT

public:
    explicit QGLViewerWidget(QWidget* parent = nullptr);
    ~QGLViewerWidget() override;

    // Appends the viewer (a Qt child of this widget), makes it current and returns its index.
    int addViewer(ViewerBase* viewer);
    // Makes the viewer current; it is resized to the widget's size when that is known and differs.
    void setCurrentViewer(int index);
    ViewerBase* currentViewer() const;

signals:
    void signalClosed();

public slots:
    void closeEvent(QCloseEvent* event) override;

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void forwardMouse(QMouseEvent* event, void (ViewerBase::*handler)(QMouseEvent*));
    void forwardKey(QKeyEvent* event, bool (ViewerBase::*handler)(QKeyEvent*));

    std::vector<ViewerBase*> m_viewers; // Qt children; not owned by the vector
    int m_current = -1;
    int m_width = -1;
    int m_height = -1;
};

} // namespace Noxa
