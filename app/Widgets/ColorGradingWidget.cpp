/*
 * Keeps a set of sliders and an operator box in step with a settings object it doesn't own. A
 * moved slider leads to slotReadParameter, which writes all controls into the settings;
 * slotSetParameter goes the other way with signals blocked. The operator's own sliders are rebuilt
 * by slotUpdateTonemapper and matched to its parameters by position, so the rows must be rebuilt
 * before their values are set.
 */
#include "app/Widgets/ColorGradingWidget.h"

#include "base/Color/ColorGradingSettings.h"
#include "base/Color/ColorStatistics.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>

namespace Noxa {

namespace {

// Slider steps per unit: a gamma of 2.2 sits at 2200 and an exposure of 1.5 at 150.
constexpr double kGammaScale = 1000.0;
constexpr double kScale = 100.0;

// The slider position of a setting: scaled, rounded half up and truncated toward zero.
int slider_value(double setting, double scale)
{
    // A saturation of 0.29 may come out as 28.99999 after scaling; adding a half makes it 29 where
    // plain truncation would give 28.
    return int(setting * scale + 0.5);
}

// Without the blocker, setting one slider would run slotReadParameter, which would write the
// positions of sliders not yet updated over the settings still to be shown.
void set_quietly(QSlider* slider, int value)
{
    const QSignalBlocker block(slider);
    slider->setValue(value);
}

} // namespace

ColorGradingWidget::ColorGradingWidget(ColorGradingSettings* settings, QWidget* parent)
    : QWidget(parent), m_settings(settings)
{
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    // The form must stay the first item of the column, because addSlider looks it up there.
    column->addLayout(form);
    m_operators = new QComboBox(this);
    for (const auto& op : m_settings->operators)
        m_operators->addItem(op ? op->name : QString());
    form->addRow(tr("Tone mapping"), m_operators);

    mp_s_white_balance_a = addSlider(tr("White balance a"), -100, 100);
    mp_s_white_balance_b = addSlider(tr("White balance b"), -100, 100);
    // Ranges are in slider steps: 100 to 5000 is a gamma of 0.1 to 5, and the exposure's -800 to
    // 800 is -8 to 8 EV.
    mp_s_gamma = addSlider(tr("Gamma"), 100, 5000);
    mp_s_exposure = addSlider(tr("Exposure (EV)"), -800, 800);
    mp_s_saturation = addSlider(tr("Saturation"), 0, 300);
    mp_s_contrast = addSlider(tr("Contrast"), 0, 300);
    mp_s_shadows = addSlider(tr("Shadows"), -100, 100);
    mp_s_midtones = addSlider(tr("Midtones"), -100, 100);
    mp_s_highlights = addSlider(tr("Highlights"), -100, 100);

    m_parameterGrid = new QGridLayout();
    column->addLayout(m_parameterGrid);
    column->addStretch(1);

    // Filling an empty box selects its first entry and emits the change, so connecting earlier
    // would run the rebuild before the parameter grid exists.
    connect(m_operators, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ColorGradingWidget::slotUpdateTonemapper);
    slotSetParameter();
}

QSlider* ColorGradingWidget::addSlider(const QString& label, int minimum, int maximum)
{
    auto* slider = new QSlider(Qt::Horizontal, this);
    // The range comes before the connection: a minimum above 0 moves the value and emits
    // valueChanged, and slotReadParameter would then use sliders not created yet.
    slider->setRange(minimum, maximum);
    auto* form = static_cast<QFormLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(0)->layout());
    form->addRow(label, slider);
    connect(slider, &QSlider::valueChanged, this, &ColorGradingWidget::slotReadParameter);
    return slider;
}

void ColorGradingWidget::slotReadParameter()
{
    ColorGradingSettings& s = *m_settings;
    s.current_operator_index = m_operators->currentIndex();
    // The settings store white balance as three gains, while the panel shows it as two numbers;
    // slotSetParameter converts back with from_gains.
    const Vec3f gains = WhiteBalance::to_gains(float(mp_s_white_balance_a->value() / kScale),
                                               float(mp_s_white_balance_b->value() / kScale));
    s.set_white_balance(gains[0], gains[1], gains[2]);
    s.set_gamma(float(mp_s_gamma->value() / kGammaScale));
    s.set_exposure(float(mp_s_exposure->value() / kScale));
    s.set_saturation(float(mp_s_saturation->value() / kScale));
    s.set_contrast(float(mp_s_contrast->value() / kScale));
    s.set_shadows(float(mp_s_shadows->value() / kScale));
    s.set_midtones(float(mp_s_midtones->value() / kScale));
    s.set_highlights(float(mp_s_highlights->value() / kScale));
    if (const auto op = s.operator_at(m_operators->currentIndex())) {
        // The rows belong to the operator chosen in the box; a mismatch leaves the rest alone.
        const size_t n = std::min(op->parameters.size(), m_parameterSliders.size());
        for (size_t k = 0; k < n; ++k)
            op->parameters[k].value = float(m_parameterSliders[k]->value() / kScale);
        // Called once, after all the values are in place.
        op->update();
    }
    emit signalParameterUpdated();
}

void ColorGradingWidget::slotSetParameter()
{
    const ColorGradingSettings& s = *m_settings;
    {
        const QSignalBlocker block(m_operators);
        m_operators->setCurrentIndex(s.current_operator_index);
    }
    // Called directly because the blocked box doesn't signal the change. The loop at the end needs
    // the new operator's sliders to exist.
    slotUpdateTonemapper(s.current_operator_index);

    float a = 0.f, b = 0.f;
    WhiteBalance::from_gains(s.white_balance, a, b);
    set_quietly(mp_s_white_balance_a, slider_value(a, kScale));
    set_quietly(mp_s_white_balance_b, slider_value(b, kScale));
    set_quietly(mp_s_gamma, slider_value(s.gamma, kGammaScale));
    set_quietly(mp_s_exposure, slider_value(s.exposure, kScale));
    set_quietly(mp_s_saturation, slider_value(s.saturation, kScale));
    set_quietly(mp_s_contrast, slider_value(s.contrast, kScale));
    set_quietly(mp_s_shadows, slider_value(s.shadows_offset, kScale));
    set_quietly(mp_s_midtones, slider_value(s.midtones_offset, kScale));
    set_quietly(mp_s_highlights, slider_value(s.highlights_offset, kScale));
    if (const auto op = s.operator_at(s.current_operator_index))
        for (size_t k = 0; k < op->parameters.size() && k < m_parameterSliders.size(); ++k)
            set_quietly(m_parameterSliders[k], slider_value(op->parameters[k].value, kScale));
}

void ColorGradingWidget::slotResetParameter()
{
    *m_settings = ColorGradingSettings();
    // The operators were replaced along with the settings, so the rows are rebuilt from the new
    // ones. The box keeps its entries, which requires the default settings to list the same
    // operators in the same order.
    slotSetParameter();
    emit signalParameterUpdated();
}

void ColorGradingWidget::slotUpdateTonemapper(int _index)
{
    // takeAt only detaches an item, so the widget and its layout item are deleted separately; it
    // returns null once the grid is empty.
    while (QLayoutItem* item = m_parameterGrid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The pointers refer to sliders just deleted. An index without an operator leaves the list and
    // the grid empty.
    m_parameterSliders.clear();
    const auto op = m_settings->operator_at(_index);
    if (op) {
        std::cout << "Setting widget for: " << op->name.toStdString() << std::endl;
        int row = 0;
        for (const TonemapParameter& p : op->parameters) {
            m_parameterGrid->addWidget(new QLabel(p.name, this), row, 0);
            auto* slider = new QSlider(Qt::Horizontal, this);
            slider->setRange(int(p.minimum * kScale), int(p.maximum * kScale));
            // Set before connecting, so that building a row doesn't trigger slotReadParameter
            // while the list is incomplete.
            slider->setValue(int(p.value * kScale));
            m_parameterGrid->addWidget(slider, row, 1);
            connect(slider, &QSlider::valueChanged, this, &ColorGradingWidget::slotReadParameter);
            m_parameterSliders.push_back(slider);
            ++row;
        }
    }
    // A receiver must not answer this by calling slotSetParameter, which calls this method again
    // and would recurse.
    emit signalParameterUpdated();
}

} // namespace Noxa
