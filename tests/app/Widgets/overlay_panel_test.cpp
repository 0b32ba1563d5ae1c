// The overlay panel frame: built hidden, translucent dark background over its parent, fitted to the
// parent on show and while shown, with the form below the tool bar's height plus 60 pixels.

#include "app/Widgets/OverlayPanel.h"

#include "app/ScreenshotDir.h"

#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace Noxa;

namespace {

class Panel : public OverlayPanel
{
public:
    Panel(QWidget* parent, QWidget* toolbox) : OverlayPanel(parent, toolbox, 40)
    {
        PanelColumn form(formHost(), "TestForm");
        label = new QLabel("content", form.column);
        label->setStyleSheet("background-color: rgb(255,255,255); color: black;");
        label->setMinimumHeight(100);
        form.vertical->addWidget(label);
    }
    bool accept = true;
    QLabel* label;

protected:
    bool fillContent() override { return accept; }
};

class Frame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        central.resize(700, 500);
        QPalette p = central.palette();
        p.setColor(QPalette::Window, QColor(240, 240, 240));
        central.setPalette(p);
        central.setAutoFillBackground(true);
        toolbox = new QWidget(&central);
        toolbox->setGeometry(0, 0, 700, 50);
        panel = new Panel(&central, toolbox);
        central.show();
    }
    QWidget central;
    QWidget* toolbox = nullptr;
    Panel* panel = nullptr;
};

} // namespace

TEST_F(Frame, StartsHiddenWithTheTranslucentBackground)
{
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(panel->testAttribute(Qt::WA_MouseTracking));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_NoSystemBackground));
    EXPECT_EQ(panel->backgroundWidget()->objectName(), "mp_background_widget");
    EXPECT_EQ(panel->backgroundWidget()->styleSheet(),
              "QWidget#mp_background_widget {background-color: rgba(45,45,45,180)}");
    EXPECT_EQ(panel->topSpace(), 40);
    QWidget* column = panel->formHost()->findChild<QWidget*>("widget");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->maximumWidth(), 640);
}

TEST_F(Frame, FitsItsParentWhenShownAndFollowsItOnlyWhileShown)
{
    central.resize(800, 600);
    panel->slotParentResized();
    EXPECT_NE(panel->size(), central.size()); // hidden: keeps its geometry

    panel->slotShow();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->size(), QSize(800, 600));
    EXPECT_EQ(panel->topSpace(), 50 + 60);

    toolbox->resize(800, 80);
    central.resize(900, 640);
    panel->slotParentResized();
    EXPECT_EQ(panel->size(), QSize(900, 640));
    EXPECT_EQ(panel->topSpace(), 80 + 60);

    panel->slotHide();
    central.resize(600, 400);
    panel->slotParentResized();
    EXPECT_EQ(panel->size(), QSize(900, 640));

    // A panel whose content declines stays hidden.
    panel->accept = false;
    panel->slotShow();
    EXPECT_TRUE(panel->isHidden());
}

TEST_F(Frame, DrawsTheContentColumnCentredOverADarkenedParent)
{
    panel->slotShow();
    const QImage image = central.grab().toImage();
    Noxa::Test::save_screenshot(image, "overlay_panel_frame");
    // rgb(240) under rgba(45,45,45,180): about 102 in every channel.
    const QColor dimmed = image.pixelColor(10, image.height() - 10);
    EXPECT_LE(std::abs(dimmed.red() - 102), 3);
    EXPECT_EQ(dimmed.red(), dimmed.blue());
    // The column lies in the middle, below the tool bar plus 60.
    const QRect label(panel->label->mapTo(&central, QPoint(0, 0)), panel->label->size());
    EXPECT_GE(label.top(), 50 + 60);
    EXPECT_LE(label.width(), 640);
    EXPECT_LE(std::abs(label.center().x() - central.width() / 2), 2);
    EXPECT_EQ(image.pixelColor(label.topLeft() + QPoint(2, 2)), QColor(255, 255, 255));
    // The form host between the spacers is as translucent as the rest.
    EXPECT_EQ(image.pixelColor(20, label.center().y()), dimmed);
}
