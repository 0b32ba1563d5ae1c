#pragma once
// An editor for the renderer's colour grading: white balance, gamma, exposure, saturation,
// contrast, shadows, midtones, highlights, and the tone-mapping operator with its own parameters.
// Every setting is an integer slider (gamma x 1000, the others x 100); the operator's parameters
// get one labelled slider each, rebuilt when another operator is chosen.
//
//   ColorGradingWidget editor(&settings);          // settings not owned, outlive the editor
//   connect(&editor, &ColorGradingWidget::signalParameterUpdated, view, &View::redraw);
//
// Moving a slider writes every control into the settings (slotReadParameter); slotSetParameter
// writes the settings into the controls without feeding back.

#include <QWidget>

#include <vector>

class QComboBox;
class QGridLayout;
class QSlider;

namespace Noxa {

class ColorGradingSettings;

class ColorGradingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ColorGradingWidget(ColorGradingSettings* settings, QWidget* parent = nullptr);

    QComboBox* operatorBox() const { return m_operators; }
    QSlider* mp_s_gamma;
    QSlider* mp_s_exposure;
    QSlider* mp_s_saturation;
    QSlider* mp_s_contrast;
    QSlider* mp_s_shadows;
    QSlider* mp_s_midtones;
    QSlider* mp_s_highlights;
    QSlider* mp_s_white_balance_a;
    QSlider* mp_s_white_balance_b;
    // The current operator's parameter sliders, in parameter order.
    const std::vector<QSlider*>& parameterSliders() const { return m_parameterSliders; }

signals:
    void signalParameterUpdated();

public slots:
    void slotReadParameter();
    void slotSetParameter();
    void slotResetParameter();
    void slotUpdateTonemapper(int _index);

private:
    QSlider* addSlider(const QString& label, int minimum, int maximum);

    ColorGradingSettings* m_settings;
    QComboBox* m_operators;
    QGridLayout* m_parameterGrid;
    std::vector<QSlider*> m_parameterSliders;
};

} // namespace Noxa
