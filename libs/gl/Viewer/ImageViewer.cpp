/*
 * Draws one image as a textured quad fitted into the viewport and turns mouse positions back into
 * image coordinates. Drawing and picking both use m_transform and viewScale, so they agree on
 * where each pixel lies. setImage stores the image and marks an upload, which paintGL or
 * initializeGL carries out while the context is current. The GL objects live in m_gl, which is
 * null until initializeGL, so painting and uniform updates check it first.
 */
#include <GL/glew.h>

#include "gl/Viewer/ImageViewer.h"

#include "gl/OpenGL/DrawUtils.h"
#include "gl/OpenGL/GL.h"
#include "gl/OpenGL/GLResources.h"
#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/ProgramBinding.h"

#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

namespace Noxa {

struct ImageViewer::GLObjects
{
    std::shared_ptr<GLSL::Program> program;
    Texture2D texture{GL_TEXTURE0};
    Quad quad;
};

ImageViewer::ImageViewer(QWidget* host) : ViewerBase(host)
{
    register_vector_meta_types();
}

ImageViewer::~ImageViewer()
{
    releaseGL();
}

void ImageViewer::releaseGL()
{
    if (!m_gl)
        return;
    // Without the host's context its objects went with it: only forget their names then.
    if (!make_current(context_registry(), nullptr)) {
        m_gl->texture.id = 0;
        m_gl->quad.vao.created = false;
        m_gl->quad.buffer.created = false;
    }
    m_gl.reset();
}

void ImageViewer::initializeGL()
{
    m_gl = std::make_unique<GLObjects>();
    load_bound_program(m_gl->program, "ImageViewer", {"image", {{1, "TexCoord"}}, {"FragColor"}});
    create_quad(m_gl->quad, true, -1.f, -1.f, 1.f, 1.f);
    m_gl->texture.create();
    sendBlendUniforms();
    // The image is kept, so a new context (the host re-created) shows it again.
    m_upload_pending = hasImage() && !m_image.isNull();
    if (m_upload_pending)
        uploadImage();
}

void ImageViewer::setImage(const QImage& image)
{
    if (image.width() != imageWidth() || image.height() != imageHeight()) {
        // The new size goes into the transform first because resetView and hasImage read it from
        // there.
        m_transform.reset(image.width(), image.height());
        resetView();
    }
    m_image = image;
    // The next paint uploads the image (GL work waits for the paint's current context).
    m_upload_pending = !image.isNull() && hasImage();
    if (!m_upload_pending)
        return;
    m_host->update();
    resizeGL(width(), height());
}

// Needs m_gl and a current context. RGBA8888 rows hold four bytes per pixel without padding, so
// the whole buffer goes up in one call.
void ImageViewer::uploadImage()
{
    const QImage rgba = m_image.convertToFormat(QImage::Format_RGBA8888);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_gl->texture.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rows go up in their stored order: texture row 0 is the image's top row.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB32F, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.constBits());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // GL's default minifying filter expects mipmaps; none are made here, so without this line the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Clamped, so minified edge pixels do not pick up the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_upload_pending = false;
}

void ImageViewer::clearImage()
{
    // A null image has size 0 x 0, so setImage returns before its own repaint request; the one
    // below wipes the old picture.
    setImage(QImage());
    m_host->update();
}

void ImageViewer::resetView()
{
    const int turns = m_rotation;
    m_transform.reset(imageWidth(), imageHeight());
    // rotate adds the turns back to this count, so it starts from zero; otherwise one turn would
    // become two.
    m_rotation = 0;
    rotate(turns);
}

void ImageViewer::rotate(int quarterTurns)
{
    m_transform.rotate(quarterTurns);
    m_rotation += quarterTurns;
    m_host->update();
}

// A 400 x 200 image in an 800 x 600 viewport gives min(2, 3) = 2. After one quarter turn the
// extent is 200 x 400 and the result is min(4, 1.5) = 1.5. Zero tells the callers that there is
// nothing to draw or pick.
float ImageViewer::viewScale() const
{
    const Vec2f extent = m_transform.viewExtent();
    if (!hasImage() || width() <= 0 || height() <= 0)
        return 0.f;
    return std::min(width() / extent[0], height() / extent[1]);
}

bool ImageViewer::imagePointAt(const QPointF& hostPoint, Vec2f& imagePoint) const
{
    const float scale = viewScale();
    if (scale <= 0.f)
        return false;
    // The centre of the host pixel, relative to the viewport centre, y up.
    const float x = float(hostPoint.x()) + 0.5f - width() * 0.5f;
    const float y = height() * 0.5f - (float(hostPoint.y()) + 0.5f);
    // With the unturned 400 x 200 image at scale 2 in an 800 x 600 viewport, host point (400, 300)
    // gives view (0.25, -0.25) and image point (199.75, 99.75).
    imagePoint = m_transform.toImage(Vec2f(x / scale, y / scale));
    return true;
}

void ImageViewer::paintGL()
{
    glClear(GL_COLOR_BUFFER_BIT);
    if (m_gl && m_upload_pending && hasImage())
        uploadImage();
    const float scale = viewScale();
    if (!m_gl || !m_gl->program || scale <= 0.f || m_upload_pending || !m_gl->program->bind())
        return;
    GLSL::Program& program = *m_gl->program;
    // Image coordinates -> view -> clip space; a 4 x 4 matrix because programs take no 3 x 3 ones.
    Eigen::Matrix3f to_clip = Eigen::Matrix3f::Identity();
    // Clip space is 2 units wide and a view unit covers scale pixels: at scale 2 and width 800 the
    // factor is 0.005, so a 400-pixel-wide image spans -1 to 1.
    to_clip(0, 0) = 2.f * scale / width();
    to_clip(1, 1) = 2.f * scale / height();
    to_clip = to_clip * m_transform.imageToView();
    float matrix[16] = {to_clip(0, 0), to_clip(1, 0), 0.f, 0.f, to_clip(0, 1), to_clip(1, 1), 0.f, 0.f,
                        0.f,           0.f,           1.f, 0.f, to_clip(0, 2), to_clip(1, 2), 0.f, 1.f};
    program.set_uniform_matrix4fv("ImageToClip", matrix);
    program.set_uniform2fv("ImageSize", Vec2f(float(imageWidth()), float(imageHeight())));
    program.set_uniform1i("BlendingEnabled", m_blending ? 1 : 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_gl->texture.id);
    program.set_uniform1i("ImageTexture", 0);
    draw_quad(m_gl->quad);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLSL::Program::release();
}

void ImageViewer::mousePressEvent(QMouseEvent* event)
{
    Vec2f point;
    if (event->button() != Qt::LeftButton || !imagePointAt(event->localPos(), point))
        return;
    // Pixel centres are whole numbers, so a width of 400 accepts x from -0.5 up to, but not
    // including, 399.5.
    const float right = imageWidth() - 0.5f, bottom = imageHeight() - 0.5f;
    if (point[0] < -0.5f || point[1] < -0.5f || point[0] >= right || point[1] >= bottom)
        return;
    m_dragging = true;
    emit signalPointPicked(point, 0);
}

void ImageViewer::mouseMoveEvent(QMouseEvent* event)
{
    Vec2f point;
    if (!m_dragging || !(event->buttons() & Qt::LeftButton) || !imagePointAt(event->localPos(), point))
        return;
    // A successful imagePointAt means both sizes are at least 1, which keeps the clamp bounds in
    // order. Unlike a press, a move can report the far edge itself.
    point[0] = std::clamp(point[0], -0.5f, imageWidth() - 0.5f);
    point[1] = std::clamp(point[1], -0.5f, imageHeight() - 0.5f);
    emit signalPointMoved(point, 0);
}

void ImageViewer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

bool ImageViewer::bindProgramOutsidePaint()
{
    // The order matters: binding needs the context that the call before it makes current.
    return m_gl && m_gl->program && make_registered_context_current("ImageViewer") && m_gl->program->bind();
}

void ImageViewer::sendBlendUniforms()
{
    // The program skips the value that did not change.
    if (!bindProgramOutsidePaint())
        return;
    m_gl->program->set_uniform1f("BlendAlpha", m_blend_alpha);
    m_gl->program->set_uniform3fv("BlendColor", m_blend_color);
    GLSL::Program::release();
}

void ImageViewer::setBlendAlpha(int _alpha)
{
    m_blend_alpha = _alpha / 255.f;
    sendBlendUniforms();
    m_host->update();
}

void ImageViewer::setBlendColor(Vec3f color)
{
    m_blend_color = color;
    sendBlendUniforms();
    m_host->update();
}

void ImageViewer::enableBlending(bool _enable)
{
    m_blending = _enable;
    m_host->update();
}

void ImageViewer::slotChangeLassoSelection()
{
    m_host->update();
}

} // namespace Noxa
