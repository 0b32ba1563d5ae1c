// The application's look: Fusion, the dark palette and the style sheet.

#include "app/Startup/ApplicationStyle.h"

#include <QApplication>
#include <QPushButton>
#include <QStyle>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Noxa;

namespace {

// Applies the program's look to the running QApplication and reads it back at three levels:
// palette colours, style sheet text and the pixels of a real button. Everything checked here is
// application-wide state, so the order counts: the palette, sheet and button are examined first,
// and the sheet is cleared only at the end to reach the style underneath.
TEST(ApplicationStyle, FusionDarkPaletteAndStyleSheet)
{
    applyApplicationStyle();

    const QPalette p = QApplication::palette();
    const QColor grey(45, 45, 45), mid(127, 127, 127), blue(42, 130, 218);
    // Each row names one colour group and role, so a colour set for one group alone shows up; the
    // greyed text roles are asked for in the Disabled group.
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

    // A checked button is painted in the highlight blue (the style shades it), an unchecked one grey.
    QPushButton button;
    button.setCheckable(true);
    button.resize(60, 30);
    // The pixel at (30, 15) is the centre of the 60 x 30 button, away from its border.
    const QColor unchecked(button.grab().toImage().pixel(30, 15));
    button.setChecked(true);
    const QColor checked(button.grab().toImage().pixel(30, 15));
    EXPECT_LT(std::abs(unchecked.red() - unchecked.blue()), 20);
    // The pure highlight has 218 - 42 = 176 between blue and red, so a bound of 100 leaves room
    // for the shading.
    EXPECT_GT(checked.blue() - checked.red(), 100);

    // Under the style sheet lies Fusion.
    qApp->setStyleSheet(QString());
    // While a sheet is set, Qt wraps the style in a proxy of its own, so the class name can be
    // compared only after clearing it.
    EXPECT_STREQ(QApplication::style()->metaObject()->className(), "QFusionStyle");
}

} // namespace
