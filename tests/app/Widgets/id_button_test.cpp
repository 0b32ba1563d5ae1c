// Buttons that carry an id: their signals repeat the id; the picture button shows a half-bright
// picture while disabled and is as large as its picture.

#include "app/Widgets/IdButton.h"

#include "app/ScreenshotDir.h"

#include <QEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A left click on a checkable button both clicks and toggles it, so one mouseClick gives one
// signalClicked(7) and one signalToggled(true, 7), while setChecked(false) adds a second toggle
// and no click. The counts use ASSERT_EQ because indexing an empty spy would read past its end.
TEST(IdButton, ClickAndToggleCarryTheId)
{
    QIdPushButton button(nullptr, 7);
    button.setCheckable(true);
    QSignalSpy clicked(&button, &QIdPushButton::signalClicked);
    QSignalSpy toggled(&button, &QIdPushButton::signalToggled);
    button.resize(40, 20);
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 7);
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_EQ(toggled[0][0].toBool(), true);
    EXPECT_EQ(toggled[0][1].toInt(), 7);

    button.setChecked(false); // a toggle without a click
    EXPECT_EQ(clicked.size(), 1);
    ASSERT_EQ(toggled.size(), 2);
    EXPECT_EQ(toggled[1][0].toBool(), false);
}

TEST(IdButton, ReportsThePointerEnteringAndLeaving)
{
    QIdPushButton button(nullptr, 1);
    QSignalSpy hovered(&button, &QIdPushButton::hovered);
    QSignalSpy left(&button, &QIdPushButton::left);
    // The events are sent straight to the button, so neither a shown window nor a real pointer is
    // needed. sendEvent delivers before it returns and leaves ownership with the caller, which is
    // why stack events will do.
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &enter);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_EQ(hovered.size(), 1);
    EXPECT_EQ(left.size(), 1);
}

TEST(IdButton, PictureButtonIdDefaultsToMinusOne)
{
    QIdPushButtonImage button;
    button.resize(30, 30);
    // The signal is the base class's own, so the id must pass through the picture button
    // unchanged.
    QSignalSpy clicked(&button, &QIdPushButton::signalClicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), -1);
}

// Uneven channel values show how halving rounds, and the clear 10 by 10 corner shows what becomes
// of transparency.
QPixmap test_picture()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(QColor(201, 100, 51));
    QPainter painter(&image);
    // With the default mode, painting a fully transparent colour would change nothing; Source
    // overwrites the pixels, alpha included.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, 10, 10, QColor(0, 0, 0, 0));
    return QPixmap::fromImage(image);
}

TEST(IdButton, HalfBrightCopyAndSizeOfThePicture)
{
    QIdPushButtonImage button;
    button.setPixmap(test_picture());
    const QImage dark = button.darkenedPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // Each colour channel is halved and rounded down: 201 gives 100, 100 gives 50 and 51 gives 25,
    // while alpha stays 255. The pixel at (2, 2) lies in the clear corner and must stay clear.
    EXPECT_EQ(dark.pixel(20, 20), qRgba(100, 50, 25, 255));
    EXPECT_EQ(qAlpha(dark.pixel(2, 2)), 0);

    EXPECT_EQ(button.sizeHint(), QSize(40, 30));
    button.setCaptionText("A long caption that is wider than the picture");
    EXPECT_EQ(button.sizeHint(), QSize(40, 30));
}

TEST(IdButton, DisabledPictureButtonShowsTheHalfBrightPicture)
{
    QIdPushButtonImage button;
    button.setPixmap(test_picture());
    button.setCaptionText("Level");
    // The extra 20 pixels below the 30 pixel high picture leave room for the caption.
    button.resize(40, 50);
    const QImage enabled = button.grab().toImage();
    button.setEnabled(false);
    const QImage disabled = button.grab().toImage();
    EXPECT_EQ(QColor(enabled.pixel(25, 20)), QColor(201, 100, 51));
    EXPECT_EQ(QColor(disabled.pixel(25, 20)), QColor(100, 50, 25));

    QImage both(90, 50, QImage::Format_ARGB32);
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawImage(0, 0, enabled);
    painter.drawImage(50, 0, disabled);
    painter.end();
    Noxa::Test::save_screenshot(both, "id_button_enabled_disabled");
}

// A button without a picture (a null pixmap) still places its caption below the picture's place,
// at any size; a white picture keeps the count to the caption's dark pixels.
TEST(IdButton, CaptionIsDrawnWithOrWithoutAPictureAtAnySize)
{
    QPixmap wide(40, 30);
    wide.fill(Qt::white);
    QPixmap tall(40, 300);
    tall.fill(Qt::white);
    // In a 124 pixel high button the caption below a 300 pixel high picture falls outside the
    // visible area, so no dark pixel is expected there. At size 0 by 0 there is nothing to draw
    // on.
    const struct
    {
        const char* what;
        QPixmap picture;
        QSize size;
        bool caption_shown;
    } cases[] = {
        {"no picture", QPixmap(), QSize(100, 124), true},
        {"no picture, resized small", QPixmap(), QSize(40, 30), true},
        {"picture", wide, QSize(100, 124), true},
        {"picture taller than the button", tall, QSize(100, 124), false},
        {"no picture, no size", QPixmap(), QSize(0, 0), false},
    };
    for (const auto& c : cases) {
        QIdPushButtonImage button;
        button.setPixmap(c.picture);
        button.setCaptionText("Wg");
        // A white, borderless button with black text leaves the caption as the only source of dark
        // pixels, whatever the platform style would draw.
        button.setStyleSheet("QPushButton { background: white; border: none; color: black; }");
        button.resize(c.size);
        const QImage image = button.grab().toImage();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        EXPECT_EQ(dark > 0, c.caption_shown) << c.what << ": " << dark;
    }
}

TEST(IdButton, CheckBoxCarriesTheId)
{
    QIdCheckBox box(nullptr, 3);
    box.resize(60, 20);
    QSignalSpy clicked(&box, &QIdCheckBox::signalClicked);
    QSignalSpy toggled(&box, &QIdCheckBox::signalToggled);
    // click() needs no mouse position; the box starts unticked, so this toggles it to true.
    box.click();
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 3);
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_EQ(toggled[0][0].toBool(), true);
    EXPECT_EQ(toggled[0][1].toInt(), 3);
}

} // namespace
