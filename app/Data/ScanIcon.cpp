#include "app/Data/ScanIcon.h"

#include <QIcon>
#include <QPainter>

namespace Noxa {

QImage scan_icon_image()
{
    const QSize wanted(512, 512);
    const QIcon icon(QStringLiteral(":IconScanner"));
    if (!icon.isNull()) {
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
    painter.drawEllipse(QRectF(64, 64, 384, 384));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(208, 208, 96, 96));
    return image;
}

} // namespace Noxa
