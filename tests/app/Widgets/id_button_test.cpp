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
    QSignalSpy clicked(&button, &QIdPushButton::signalClicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), -1);
}

QPixmap test_picture()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(QColor(201, 100, 51));
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, 10, 10, QColor(0, 0, 0, 0));
    return QPixmap::fromImage(image);
}

TEST(IdButton, HalfBrightCopyAndSizeOfThePicture)
{
    QIdPushButtonImage button;
    button.setPixmap(test_picture());
    const QImage dark = button.darkenedPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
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

TEST(IdButton, CheckBoxCarriesTheId)
{
    QIdCheckBox box(nullptr, 3);
    box.resize(60, 20);
    QSignalSpy clicked(&box, &QIdCheckBox::signalClicked);
    QSignalSpy toggled(&box, &QIdCheckBox::signalToggled);
    box.click();
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 3);
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_EQ(toggled[0][0].toBool(), true);
    EXPECT_EQ(toggled[0][1].toInt(), 3);
}

} // namespace
