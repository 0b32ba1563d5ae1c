#include "app/Data/ScanIcon.h"

#include <QIcon>
#include <QPainter>

namespace Noxa {

TriMeshdPtr make_scan_icon_mesh()
{
    auto mesh = std::make_shared<TriMeshd>();
    mesh->request_vertex_texcoords2D();
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    TriMeshd::VertexHandle v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = mesh->add_vertex(TriMeshd::Point(0, 0, 0));
        mesh->set_texcoord2D(v[i], TriMeshd::TexCoord2D(corners[i][0], corners[i][1]));
    }
    mesh->add_face(v[0], v[1], v[2]);
    mesh->add_face(v[0], v[2], v[3]);
    mesh->update_normals();
    return mesh;
}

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
