#pragma once
// A viewer for one 2D image, drawn as a texture that keeps the image's aspect ratio inside the
// viewport, optionally tinted with a blend colour. The image can be turned by quarter turns.
// A left click on the image emits signalPointPicked with the image coordinate under the cursor
// (pixel centres at whole numbers, (0, 0) the top-left pixel) and id 0; dragging with the left
// button held emits signalPointMoved with the coordinate clamped to the image.
//
//   auto* viewer = new ImageViewer(host);           // host: the QGLViewerWidget
//   host->setCurrentViewer(host->addViewer(viewer));
//   viewer->setImage(image);

#include "base/Utils/VectorTypes.h"
#include "gl/Camera/VectorMetaTypes.h"
#include "gl/Viewer/ImageViewTransform.h"
#include "gl/Viewer/ViewerBase.h"

#include <QImage>
#include <QPointF>

#include <memory>

namespace Noxa {

namespace GLSL {
class Program;
}

class ImageViewer : public ViewerBase
{
    Q_OBJECT

public:
    explicit ImageViewer(QWidget* host);
    ~ImageViewer() override;

    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // Shows the image. A new size resets the view (keeping the quarter turns); an image without
    // pixels shows nothing. Before the host's GL start-up the upload waits for initializeGL.
    void setImage(const QImage& image);
    // Centres the image unrotated, then applies the current quarter turns again.
    void resetView();
    // Turns the image by -quarterTurns x 90 degrees in the view (clockwise for positive turns).
    void rotate(int quarterTurns);

    const ImageViewTransform& transform() const { return m_transform; }
    int rotation() const { return m_rotation; }
    int imageWidth() const { return m_transform.imageWidth(); }
    int imageHeight() const { return m_transform.imageHeight(); }
    bool blendingEnabled() const { return m_blending; }
    // The image coordinate under a point of the host (its pixel centre); false without an image.
    bool imagePointAt(const QPointF& hostPoint, Vec2f& imagePoint) const;

signals:
    void signalPointPicked(Vec2f _point, int _id);
    void signalPointMoved(Vec2f _point, int _id);
    void signalLassoClosed();

public slots:
    // "BlendAlpha" = alpha / 255: 0 shows the image, 255 only the blend colour.
    void setBlendAlpha(int _alpha);
    void setBlendColor(Vec3f color);
    void enableBlending(bool _enable);
    void clearImage();

protected slots:
    // A lasso of a derived viewer changed; this viewer draws no lasso and only repaints.
    virtual void slotChangeLassoSelection();

private:
    struct GLObjects;

    bool hasImage() const { return imageWidth() > 0 && imageHeight() > 0; }
    void uploadImage();
    // Makes the registered context current and binds the program; false before initializeGL.
    bool bindProgramOutsidePaint();
    // Sends "BlendAlpha" and "BlendColor" outside the paint event (once the program exists).
    void sendBlendUniforms();
    // View units to host pixels: the largest scale that fits the turned image into the viewport.
    float viewScale() const;
    void releaseGL();

    ImageViewTransform m_transform;
    int m_rotation = 0;
    QImage m_image;
    bool m_upload_pending = false;
    bool m_blending = false;
    float m_blend_alpha = 0.5f;
    Vec3f m_blend_color = Vec3f(0.f, 0.f, 0.f);
    bool m_dragging = false;
    std::unique_ptr<GLObjects> m_gl;
};

} // namespace Noxa
