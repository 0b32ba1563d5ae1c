// The application's look: Fusion, the dark palette and the style sheet.

#include "app/Startup/ApplicationStyle.h"

#include <QApplication>
#include <QPushButton>
#include <QStyle>

#include <gtest/gtest.h>

using namespace Noxa;

namespace {

TEST(ApplicationStyle, FusionDarkPaletteAndStyleSheet)
{
    applyApplicationStyle();
    EXPECT_EQ(QApplication::style()->objectName().toLower(), "fusion");

    const QPalette p = QApplication::palette();
    const QColor grey(45, 45, 45), mid(127, 127, 127), blue(42, 130, 218);
    const struct
    {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        QColor color;
    } cases[] = {
        {QPalette::Active, QPalette::Window, grey},
        {QPalette::Inactive, QPalette::WindowText, Qt::white},
        {QPalette::Disabled, QPalette::Base, grey},
        {QPalette::Active, QPalette::AlternateBase, grey},
        {QPalette::Active, QPalette::ToolTipBase, grey},
        {QPalette::Active, QPalette::ToolTipText, Qt::white},
        {QPalette::Active, QPalette::Text, Qt::white},
        {QPalette::Disabled, QPalette::Text, mid},
        {QPalette::Active, QPalette::Button, grey},
        {QPalette::Active, QPalette::ButtonText, Qt::white},
        {QPalette::Disabled, QPalette::ButtonText, mid},
        {QPalette::Active, QPalette::BrightText, Qt::red},
        {QPalette::Active, QPalette::Link, blue},
        {QPalette::Inactive, QPalette::Highlight, blue},
        {QPalette::Disabled, QPalette::HighlightedText, mid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p.color(c.group, c.role), c.color) << int(c.group) << " " << int(c.role);

    EXPECT_EQ(qApp->styleSheet(), "QPushButton:checked { background-color: rgb(42,130,218); } "
                                  "QGroupBox { border: 0px; margin-top: 2ex;}");

    // A checked button is painted in the highlight blue.
    QPushButton button;
    button.setCheckable(true);
    button.setChecked(true);
    button.resize(60, 30);
    const QImage image = button.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(30, 15)), blue);
}

} // namespace
