#pragma once
// Buttons that repeat their click and toggle signals with an integer id, so that one slot can
// serve a row of them, and that report the pointer entering and leaving. QIdPushButtonImage is the
// picture button of the tool box: a pixmap (half-bright while disabled) with a caption below it.

#include "app/Widgets/HoverPushButton.h"

#include <QCheckBox>
#include <QPixmap>

// hovered() and left() come from HoverPushButton.
class QIdPushButton : public Noxa::HoverPushButton
{
    Q_OBJECT

public:
    explicit QIdPushButton(QWidget* parent = nullptr, int id = -1);

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }

signals:
    void signalToggled(bool _val, int _id);
    void signalClicked(int _id);

private slots:
    void slotToggled(bool _val);
    void slotClicked();

private:
    int m_id;
};

class QIdPushButtonImage : public QIdPushButton
{
    Q_OBJECT

public:
    explicit QIdPushButtonImage(QWidget* parent = nullptr, int id = -1);

    // Stores the pixmap and a copy with red, green and blue halved (alpha kept); repaints.
    void setPixmap(const QPixmap& pixmap);
    // Stores the caption drawn below the pixmap; no repaint.
    void setCaptionText(const QString& caption);

    const QPixmap& pixmap() const { return m_pixmap; }
    const QPixmap& darkenedPixmap() const { return m_pixmap_dark; }
    const QString& captionText() const { return m_caption; }

    // The pixmap's size, whatever the caption.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap;
    QPixmap m_pixmap_dark;
    QString m_caption;
};

class QIdCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    explicit QIdCheckBox(QWidget* parent = nullptr, int id = -1);

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }

signals:
    void signalToggled(bool _val, int _id);
    void signalClicked(int _id);

private slots:
    void slotToggled(bool _val);
    void slotClicked();

private:
    int m_id;
};
