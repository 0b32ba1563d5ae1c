// The colour grading editor: sliders write the settings (and so change the graded picture), the
// settings set the sliders without feeding back, another operator rebuilds the parameter rows, and
// reset restores the defaults.

#include "app/Widgets/ColorGradingWidget.h"

#include "app/ScreenshotDir.h"
#include "base/Color/ColorGradingSettings.h"
#include "base/Color/ColorStatistics.h"
#include "support/StreamCapture.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QSlider>
#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;
using Noxa::Test::StreamCapture;

namespace {

// A horizontal ramp of linear radiance 0..4 in grey, red, green and blue bands, graded.
QImage graded_ramp(const ColorGradingSettings& settings, int width = 256, int height = 64)
{
    QImage image(width, height, QImage::Format_RGB32);
    const Vec3f tints[4] = {{1, 1, 1}, {1, 0.3f, 0.3f}, {0.3f, 1, 0.3f}, {0.3f, 0.3f, 1}};
    // Radiance grows linearly from 0 in the first column to 4 in the last, as in 4 * 51 / 255 =
    // 0.8 at x = 51. The width must be at least 2, or the divisor width - 1 is zero.
    for (int x = 0; x < width; ++x)
        for (int band = 0; band < 4; ++band) {
            const Vec3f c = settings.apply(tints[band] * (4.0f * float(x) / float(width - 1)));
            // Grading can leave values outside 0..1, which QColor::fromRgbF does not accept, so
            // each channel is clamped first.
            const QColor q = QColor::fromRgbF(std::min(1.0, std::max(0.0, double(c[0]))),
                                              std::min(1.0, std::max(0.0, double(c[1]))),
                                              std::min(1.0, std::max(0.0, double(c[2]))));
            // Multiplying before dividing keeps the bands adjacent and covers every row for any
            // height. With 64 rows, band 1 fills rows 16 to 31.
            for (int y = band * height / 4; y < (band + 1) * height / 4; ++y)
                image.setPixelColor(x, y, q);
        }
    return image;
}

// Reads row 0 only, which lies in the untinted band of the ramp, so the coloured bands do not
// enter the mean. The result is on qGray's scale of 0 to 255.
double mean_grey(const QImage& image)
{
    double sum = 0;
    for (int x = 0; x < image.width(); ++x)
        sum += qGray(image.pixel(x, 0));
    return sum / image.width();
}

// The member order matters: std::cout is captured before the widget is built, and the settings
// exist before the widget takes their address and outlive it.
class Grading : public ::testing::Test
{
protected:
    StreamCapture out{std::cout};
    ColorGradingSettings settings;
    ColorGradingWidget widget{&settings};
};

} // namespace

TEST_F(Grading, SlidersWriteTheSettingsAndChangeThePicture)
{
    QSignalSpy updated(&widget, &ColorGradingWidget::signalParameterUpdated);
    const QImage before = graded_ramp(settings);

    // The slider counts hundredths, so 150 stands for an exposure of 1.5.
    widget.mp_s_exposure->setValue(150);
    EXPECT_FLOAT_EQ(settings.exposure, 1.5f);
    EXPECT_GE(updated.count(), 1);
    const QImage brighter = graded_ramp(settings);
    EXPECT_GT(mean_grey(brighter), mean_grey(before) + 10);

    // Holds a pointer to the setting, not its value, so the field is read after the slider has
    // moved.
    struct Case
    {
        QSlider* slider;
        int value;
        const float* setting;
        float expected;
    };
    // Gamma is the odd one out with a slider in thousandths (2200 gives 2.2). The others use
    // hundredths, so -20 gives -0.2.
    const Case cases[] = {
        {widget.mp_s_gamma, 2200, &settings.gamma, 2.2f},
        {widget.mp_s_saturation, 40, &settings.saturation, 0.4f},
        {widget.mp_s_contrast, 130, &settings.contrast, 1.3f},
        {widget.mp_s_shadows, -20, &settings.shadows_offset, -0.2f},
        {widget.mp_s_midtones, 10, &settings.midtones_offset, 0.1f},
        {widget.mp_s_highlights, 35, &settings.highlights_offset, 0.35f},
    };
    for (const Case& c : cases) {
        c.slider->setValue(c.value);
        EXPECT_FLOAT_EQ(*c.setting, c.expected);
    }
    widget.mp_s_white_balance_a->setValue(20);
    widget.mp_s_white_balance_b->setValue(-10);
    // The settings store three channel gains, not the two slider positions, so the expected value
    // goes through the same conversion, with 20 and -10 read as 0.2 and -0.1.
    const Vec3f gains = WhiteBalance::to_gains(0.2f, -0.1f);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(settings.white_balance[k], gains[k], 1e-6);

    // The operator's own parameters.
    const auto op = settings.current_operator();
    ASSERT_TRUE(op);
    ASSERT_EQ(widget.parameterSliders().size(), op->parameters.size());
    ASSERT_FALSE(widget.parameterSliders().empty());
    QSlider* first = widget.parameterSliders().front();
    first->setValue(first->minimum() + 7);
    // The slider changes the operator object in place: op was fetched before the move and still
    // sees the new value.
    EXPECT_FLOAT_EQ(op->parameters[0].value, float(first->minimum() + 7) / 100.0f);

    const QImage graded = graded_ramp(settings);
    EXPECT_NE(graded, brighter);
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    row->addWidget(&widget);
    auto* preview = new QLabel(&host);
    preview->setPixmap(QPixmap::fromImage(graded));
    row->addWidget(preview);
    host.resize(700, 480);
    host.show();
    Noxa::Test::save_screenshot(host.grab().toImage(), "color_grading_widget");
    // The layout made host the parent of the widget, and host would delete it at the end of this
    // body. The widget is a member of the fixture, so it must be detached first or it would be
    // destroyed twice.
    widget.setParent(nullptr);
}

TEST_F(Grading, SettingsSetTheSlidersWithoutFeedingBack)
{
    settings.set_exposure(-1.256f);
    settings.set_gamma(1.8f);
    settings.set_saturation(0.333f);
    const Vec3f gains = WhiteBalance::to_gains(0.3f, 0.1f);
    settings.set_white_balance(gains[0], gains[1], gains[2]);
    settings.current_operator_index = settings.operator_index("Gamma");
    QSignalSpy updated(&widget, &ColorGradingWidget::signalParameterUpdated);
    // The settings were changed behind the widget's back, and this call brings the sliders into
    // line with them.
    widget.slotSetParameter();

    EXPECT_EQ(widget.mp_s_exposure->value(), -125); // -125.6 + 0.5, truncated toward zero
    EXPECT_EQ(widget.mp_s_gamma->value(), 1800);
    EXPECT_EQ(widget.mp_s_saturation->value(), 33);
    // The widget has to work back from the three gains to the pair they came from, 0.3 and 0.1.
    EXPECT_EQ(widget.mp_s_white_balance_a->value(), 30);
    EXPECT_EQ(widget.mp_s_white_balance_b->value(), 10);
    EXPECT_EQ(widget.operatorBox()->currentIndex(), settings.operator_index("Gamma"));
    // The sliders hold rounded values. Had they written back, the settings would now read -1.25
    // and 0.33.
    EXPECT_FLOAT_EQ(settings.exposure, -1.256f); // untouched by the sliders
    EXPECT_FLOAT_EQ(settings.saturation, 0.333f);
    EXPECT_EQ(updated.count(), 1); // the rebuilt operator rows only
}

TEST_F(Grading, AnotherOperatorRebuildsItsRowsAndTakesEffectWithTheNextMove)
{
    const int filmic = settings.operator_index("TOFilmic");
    ASSERT_GE(filmic, 0);
    const int before = settings.current_operator_index;
    QSignalSpy updated(&widget, &ColorGradingWidget::signalParameterUpdated);
    // Drops what was printed while the fixture was built, so the text found below comes from this
    // change of operator.
    out.reset();
    widget.operatorBox()->setCurrentIndex(filmic);
    EXPECT_EQ(updated.count(), 1);
    EXPECT_NE(out.text().find("Setting widget for: TOFilmic"), std::string::npos);
    const auto op = settings.operator_at(filmic);
    ASSERT_EQ(widget.parameterSliders().size(), op->parameters.size());
    for (size_t k = 0; k < op->parameters.size(); ++k) {
        SCOPED_TRACE(op->parameters[k].name.toStdString());
        QSlider* s = widget.parameterSliders()[k];
        EXPECT_EQ(s->minimum(), int(op->parameters[k].minimum * 100.0));
        EXPECT_EQ(s->maximum(), int(op->parameters[k].maximum * 100.0));
    }
    // Choosing an operator in the box rebuilds the rows but leaves the settings alone. The next
    // slider move writes the new index.
    EXPECT_EQ(settings.current_operator_index, before);
    // One step away from the current value, because a QSlider set to the value it already has
    // emits no valueChanged.
    widget.mp_s_contrast->setValue(widget.mp_s_contrast->value() + 1);
    EXPECT_EQ(settings.current_operator_index, filmic);
}

TEST_F(Grading, ResetRestoresTheDefaultsAndTheirSliders)
{
    widget.mp_s_exposure->setValue(300);
    widget.operatorBox()->setCurrentIndex(settings.operator_index("Uncharted"));
    // Changing the operator has rebuilt the rows, so the slider is fetched anew rather than kept
    // from before.
    widget.parameterSliders().front()->setValue(widget.parameterSliders().front()->maximum());
    QSignalSpy updated(&widget, &ColorGradingWidget::signalParameterUpdated);
    widget.slotResetParameter();

    const ColorGradingSettings fresh;
    EXPECT_FLOAT_EQ(settings.exposure, fresh.exposure);
    EXPECT_EQ(settings.current_operator_index, fresh.current_operator_index);
    EXPECT_EQ(widget.mp_s_exposure->value(), 0);
    EXPECT_EQ(widget.operatorBox()->currentIndex(), fresh.current_operator_index);
    // Looked up by name because Uncharted is no longer the current operator. Its own parameters
    // must be reset too.
    const auto uncharted = settings.operator_at(settings.operator_index("Uncharted"));
    const auto defaults = fresh.operator_at(fresh.operator_index("Uncharted"));
    EXPECT_FLOAT_EQ(uncharted->parameters[0].value, defaults->parameters[0].value);
    EXPECT_GE(updated.count(), 1);
    // Comparing whole pictures also covers settings that affect the grading but are not compared
    // one by one above.
    EXPECT_EQ(graded_ramp(settings), graded_ramp(fresh));
}
