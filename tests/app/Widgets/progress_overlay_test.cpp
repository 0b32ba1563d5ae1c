/*
 * Tests the overlay that dims the viewer and draws a progress bar, a caption, a time estimate and
 * the memory in use. The first two tests check the static functions that turn numbers into texts,
 * widths, colours and dots. The others put the overlay on a grey parent and replace its clock and
 * memory readout, so that a test moves time by adding to clock_ms. They then compare the overlay's
 * texts or the pixels grabbed from the parent.
 */
#include "app/ScreenshotDir.h"
#include "app/Widgets/ProgressBarOverlayWidget.h"
#include "support/StreamCapture.h"

#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>

using Noxa::ProgressBarOverlayWidget;
using Noxa::Test::StreamCapture;
using Overlay = ProgressBarOverlayWidget;

namespace {

const QColor kBlue(42, 130, 218);
const QColor kGrey(200, 200, 200);

// Compares channel by channel and ignores alpha.
bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A parent standing in for the viewer, the overlay over it, a clock and a memory readout the test drives.
class OverlayOnViewer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        viewer.resize(640, 400);
        QPalette p = viewer.palette();
        p.setColor(QPalette::Window, kGrey);
        viewer.setPalette(p);
        viewer.setAutoFillBackground(true);
        // The overlay is a child of the viewer, which deletes it and includes it in grab().
        overlay = new Overlay(&viewer);
        overlay->setClock([this]() { return clock_ms; });
        overlay->setMemoryReader([this]() { return memory; });
        viewer.show();
    }
    QImage grab() { return viewer.grab().toImage(); }

    QWidget viewer;
    Overlay* overlay = nullptr;
    int64_t clock_ms = 1000;
    // The whole, then what is left of it: (16000 - 2400) / 16000 = 0.85.
    Overlay::MemoryReading memory{16000.0, 2400.0}; // 85 % in use
    StreamCapture out{std::cout};
};

} // namespace

TEST(ProgressOverlayTexts, CaptionBarAndEta)
{
    EXPECT_EQ(Overlay::caption_text("Reading Data", 0), "Reading Data");
    EXPECT_EQ(Overlay::caption_text("Reading Data", 37), "Reading Data... 37%");
    EXPECT_EQ(Overlay::bar_width(1000, 0), 0);
    // A full bar is 41 pixels narrower than the widget, 959 of 1000. Half of that is 479.5 and is
    // cut to 479.
    EXPECT_EQ(Overlay::bar_width(1000, 50), 479);
    EXPECT_EQ(Overlay::bar_width(1000, 100), 959);
    EXPECT_EQ(Overlay::bar_width(1000, 250), 959);

    struct Case
    {
        int64_t elapsed_ms;
        int percent;
        const char* eta;
    };
    // The estimate is elapsed * (100 - percent) / percent, rounded to seconds: 30 s at 25 % leave
    // 30 * 75 / 25 = 90 s, and 59.5 s at 50 % become one minute. Without elapsed time, at 0 % and
    // at 100 % there is no estimate.
    const Case cases[] = {
        {30000, 25, "ETA 0:01:30"}, {7200000, 50, "ETA 2:00:00"}, {1000, 0, ""}, {1000, 100, ""}, {0, 50, ""},
        {10, 99, "ETA 0:00:00"},    {59500, 50, "ETA 0:01:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Overlay::eta_text(c.elapsed_ms, c.percent), c.eta)
            << c.elapsed_ms << " ms, " << c.percent << "%";
}

TEST(ProgressOverlayTexts, MemoryColourAndDots)
{
    struct Case
    {
        double used;
        QColor color;
        int dots;
    };
    // The dots are the used share of 24, rounded, but at least one: 0.79 * 24 = 18.96 gives 19 and
    // 0 gives 1. The colour has already changed at exactly 0.5.
    const Case cases[] = {
        {0.0, QColor(255, 255, 255), 1},  {0.3, QColor(255, 255, 255), 7}, {0.5, QColor(255, 235, 72), 12},
        {0.79, QColor(255, 235, 72), 19}, {0.85, QColor(249, 54, 68), 20}, {1.0, QColor(249, 54, 68), 24},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Overlay::memory_color(c.used), c.color) << c.used;
        EXPECT_EQ(Overlay::filled_dots(c.used), c.dots) << c.used;
    }
}

TEST_F(OverlayOnViewer, PercentIsClampedAndTextsFollow)
{
    overlay->showOverlay(-1);
    const int inputs[][2] = {{150, 100}, {-5, 0}, {42, 42}};
    for (const auto& in : inputs) {
        overlay->setPercent(in[0]);
        EXPECT_EQ(overlay->percent(), in[1]);
    }
    EXPECT_EQ(overlay->memoryText(), "Memory 85%");
    memory = {0.0, 0.0};
    EXPECT_EQ(overlay->memoryText(), "Memory 0%") << "no readout: no division by zero";
}

TEST_F(OverlayOnViewer, EtaFollowsTheCurrentRun)
{
    overlay->showOverlay(-1);
    overlay->setCaption("Reading Data");
    EXPECT_EQ(overlay->etaText(), "");
    clock_ms += 30000;
    overlay->setPercent(25);
    EXPECT_EQ(overlay->etaText(), "ETA 0:01:30");
    // a new caption starts a new estimate
    overlay->setCaption("Preparing Data");
    // The run now counts from the new caption: 10 s for 50 % leave 10 s. Counted from the first
    // caption it would be 40 s.
    clock_ms += 10000;
    overlay->setPercent(50);
    EXPECT_EQ(overlay->etaText(), "ETA 0:00:10");
    // so does a percentage that goes back
    overlay->setPercent(10);
    // etaText reads the clock when called, so time passing after setPercent counts: 2 s for 10 %
    // leave 2 * 90 / 10 = 18 s.
    clock_ms += 2000;
    EXPECT_EQ(overlay->etaText(), "ETA 0:00:18");
}

TEST_F(OverlayOnViewer, ShowHideAndDelayedOpacity)
{
    EXPECT_TRUE(overlay->isHidden());
    // A negative delay makes the overlay opaque at once; with the 1 further down it is visible as
    // a widget but draws nothing until the delay has passed.
    overlay->showOverlay(-1);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(overlay->isTransparent());
    EXPECT_EQ(overlay->size(), viewer.size());
    viewer.resize(700, 420);
    overlay->slotParentResized();
    EXPECT_EQ(overlay->size(), QSize(700, 420));
    overlay->hideOverlay();
    EXPECT_TRUE(overlay->isHidden());

    overlay->showOverlay(1);
    EXPECT_TRUE(overlay->isTransparent());
    const QImage transparent = grab();
    // The viewer is 700 by 420 here, so this point is on the bar's row, where an opaque overlay
    // would at least dim the grey.
    EXPECT_TRUE(near(transparent.pixelColor(30, 210), kGrey)) << "a delayed overlay is invisible";
    // The waiting macro runs the event loop, without which the delay could not end.
    QTRY_VERIFY_WITH_TIMEOUT(!overlay->isTransparent(), 30000);
    EXPECT_NE(out.text().find("slotSetTransparent"), std::string::npos);
}

TEST_F(OverlayOnViewer, DrawsBarCaptionPercentageEtaAndMemory)
{
    overlay->showOverlay(-1);
    overlay->setCaption("Reading Data");
    clock_ms += 45000;
    overlay->setPercent(40);
    ASSERT_EQ(overlay->captionText(), "Reading Data... 40%");
    // 45 s at 40 % leave 45 * 60 / 40 = 67.5 s, rounded to 68.
    ASSERT_EQ(overlay->etaText(), "ETA 0:01:08");
    const QImage image = grab();
    const QString path = Noxa::Test::save_screenshot(image, "progress_overlay");
    EXPECT_FALSE(path.isEmpty());

    const int w = viewer.width(), h = viewer.height();
    // The bar starts at x = 20. For a width of 640 it is 599 * 0.4 = 239 pixels long, so bar_end
    // is 259.
    const int bar_end = 20 + Overlay::bar_width(w, 40);
    EXPECT_TRUE(near(image.pixelColor(30, h / 2), kBlue)) << image.pixelColor(30, h / 2).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(bar_end - 2, h / 2), kBlue));
    // beyond the bar the viewer is dimmed by black at alpha 180
    const QColor dimmed(59, 59, 59);
    // The 59 comes from 200 * (255 - 180) / 255 = 58.8.
    EXPECT_TRUE(near(image.pixelColor(bar_end + 3, h / 2), dimmed, 4))
        << image.pixelColor(bar_end + 3, h / 2).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(5, 5), dimmed, 4));

    // the caption line and the time estimate leave light pixels in their rows
    auto light_pixels = [&](int y0, int y1) {
        // The dimmed background has a lightness of 59, so a limit of 150 counts text and not
        // background.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 20; x < w - 21; ++x)
                n += image.pixelColor(x, y).lightness() > 150;
        return n;
    };
    EXPECT_GT(light_pixels(h / 2 + 20, h / 2 + 40), 20) << "caption";
    EXPECT_GT(light_pixels(h / 2 + 45, h / 2 + 65), 20) << "ETA";

    // memory in use 85 %: the readout is red
    int red = 0;
    // For 640 by 400 this searches rows 20 to 139 and columns 260 to 379, above the bar.
    for (int y = h / 2 - 180; y < h / 2 - 60; ++y)
        for (int x = w / 2 - 60; x < w / 2 + 60; ++x)
            red += near(image.pixelColor(x, y), QColor(249, 54, 68), 30);
    EXPECT_GT(red, 5);
}
