/*
 * Forwards toggled() and clicked() with the id the button holds at that moment, so setId() affects
 * later signals only. The picture button also paints a pixmap and caption over the normal button,
 * switching to a darkened copy prepared in setPixmap() while it is disabled.
 */
#include "app/Widgets/IdButton.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// ARGB32 gives 32 bits per pixel with colour not multiplied by alpha, so a line can be read as
// QRgb and the colours halved alone: 255 becomes 127. A null pixmap has no lines and comes back
// null.
QPixmap half_bright(const QPixmap& pixmap)
{
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(qRed(p) / 2, qGreen(p) / 2, qBlue(p) / 2, qAlpha(p));
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace

QIdPushButton::QIdPushButton(QWidget* parent, int id) : Noxa::HoverPushButton(parent), m_id(id)
{
    // toggled() also fires when code calls setChecked(), clicked() does not. On a click that
    // changes the state, signalToggled() comes before signalClicked().
    connect(this, &QPushButton::toggled, this, &QIdPushButton::slotToggled);
    connect(this, &QPushButton::clicked, this, &QIdPushButton::slotClicked);
}

void QIdPushButton::slotToggled(bool _val)
{
    emit signalToggled(_val, m_id);
}

void QIdPushButton::slotClicked()
{
    emit signalClicked(m_id);
}

QIdPushButtonImage::QIdPushButtonImage(QWidget* parent, int id) : QIdPushButton(parent, id)
{
}

void QIdPushButtonImage::setPixmap(const QPixmap& pixmap)
{
    m_pixmap = pixmap;
    m_pixmap_dark = half_bright(pixmap);
    update();
}

void QIdPushButtonImage::setCaptionText(const QString& caption)
{
    m_caption = caption;
}

QSize QIdPushButtonImage::sizeHint() const
{
    return m_pixmap.size();
}

void QIdPushButtonImage::paintEvent(QPaintEvent* event)
{
    // The base class paints first, since the picture and caption would otherwise be covered by the
    // button's own face.
    QPushButton::paintEvent(event);
    const int w = width();
    const int h = height();
    QPainter painter(this);
    const QPixmap& picture = isEnabled() ? m_pixmap : m_pixmap_dark;
    // Logical size, so a pixmap made for a high-density screen is not drawn twice as large. The
    // pixmap's own ratio is 1 for a null pixmap (the paint device's ratio is 0 there, and 0 / 0
    // would place the caption nowhere).
    const qreal ratio = picture.devicePixelRatio();
    // A picture of 200 x 100 pixels with ratio 2 is drawn 100 x 50.
    const QSizeF logical = QSizeF(picture.size()) / (ratio > 0.0 && std::isfinite(ratio) ? ratio : 1.0);
    if (!picture.isNull())
        painter.drawPixmap(QRectF(QPointF(0, 0), logical), picture, QRectF(picture.rect()));
    // The caption sits below the picture, inside the button.
    const int ph = logical.height() > 0.0 ? int(std::min(logical.height(), qreal(h))) : 0;
    painter.setFont(font());
    // The caption area is moved up by 4 pixels: with a button 100 high and a picture 80 high it
    // runs from 76 to 96.
    painter.drawText(QRect(0, ph - 4, w, h - ph), Qt::AlignHCenter | Qt::AlignVCenter, m_caption);
}

// Repeats the wiring of QIdPushButton because QCheckBox does not derive from QPushButton.
QIdCheckBox::QIdCheckBox(QWidget* parent, int id) : QCheckBox(parent), m_id(id)
{
    connect(this, &QCheckBox::toggled, this, &QIdCheckBox::slotToggled);
    connect(this, &QCheckBox::clicked, this, &QIdCheckBox::slotClicked);
}

void QIdCheckBox::slotToggled(bool _val)
{
    emit signalToggled(_val, m_id);
}

void QIdCheckBox::slotClicked()
{
    emit signalClicked(m_id);
}
