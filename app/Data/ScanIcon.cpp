/*
 * Supplies the scanner picture as an image and as a texture shared through a static weak
 * reference. The texture function makes the registered context current, then returns the live
 * texture of that context or uploads a new one from the image.
 */
#include "app/Data/ScanIcon.h"

#include "gl/OpenGL/GL.h"
#include "gl/OpenGL/GLResources.h"
#include "gl/OpenGL/ImageTexture.h"
#include "gl/OpenGL/RenderObject.h"

#include <QIcon>
#include <QOpenGLContext>
#include <QPainter>
#include <QPointer>

namespace Noxa {

QImage scan_icon_image()
{
    const QSize wanted(512, 512);
    const QIcon icon(QStringLiteral(":IconScanner"));
    if (!icon.isNull()) {
        // actualSize() can be smaller than the wanted size, so callers take width and height from
        // the image.
        const QImage image = icon.pixmap(icon.actualSize(wanted)).toImage();
        if (!image.isNull())
            return image;
    }
    // A white ring around a dot, on a transparent ground.
    QImage image(wanted, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 48));
    // The pen is centred on the outline: the ring reaches from 40 to 472, inside the 512 pixels.
    // The dot keeps this pen and so spans 184 to 328.
    painter.drawEllipse(QRectF(64, 64, 384, 384));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(208, 208, 96, 96));
    return image;
}

std::shared_ptr<const Texture2D> scan_icon_texture()
{
    // QPointer turns null when its context is destroyed, so a new context at the same address is
    // not taken for the old one.
    static QPointer<QOpenGLContext> owner;
    static std::weak_ptr<const Texture2D> shared;
    if (!make_registered_context_current("scan_icon_texture"))
        return nullptr;
    QOpenGLContext* context = QOpenGLContext::currentContext();
    std::shared_ptr<const Texture2D> texture = shared.lock();
    if (texture && owner == context)
        return texture;
    const QImage image = scan_icon_image();
    std::vector<uint8_t> bytes;
    image_to_rgba_bytes(image, bytes);
    auto made = std::make_shared<Texture2D>(GL_TEXTURE0);
    made->create();
    upload_srgb_texture(*made, image.width(), image.height(), bytes);
    owner = context;
    shared = made;
    return made;
}

} // namespace Noxa
