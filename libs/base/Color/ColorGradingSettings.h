#pragma once
// Colour grading: turns one linear high-dynamic-range colour into a display colour in [0, 1] through white
// balance and exposure, gamma, saturation, contrast, a tone-mapping operator and a lift/gamma/gain grade.

#include "base/Color/TonemapOperator.h"
#include "base/Utils/VectorTypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Noxa {

class ColorGradingSettings
{
public:
    Vec3f white_balance{1.0f, 1.0f, 1.0f};
    float saturation = 1.0f;
    float gamma = 1.0f;
    float exposure = 0.0f; // in stops
    float contrast = 1.0f;
    float key = 0.18f;
    float epsilon = 1e-5f;
    Vec3f shadows_color{1.0f, 1.0f, 1.0f};
    Vec3f midtones_color{1.0f, 1.0f, 1.0f};
    Vec3f highlights_color{1.0f, 1.0f, 1.0f};
    float shadows_offset = 0.0f;
    float midtones_offset = 0.0f;
    float highlights_offset = 0.0f;
    int32_t current_operator_index = 0;
    // Copies of the settings share these operators.
    std::vector<std::shared_ptr<TonemapOperatorBase>> operators;

    // Derived values, written by recompute() only.
    Vec3f scaled_white_balance{1.0f, 1.0f, 1.0f};
    float log_key = 0.0f;
    Vec3f lift{0.0f, 0.0f, 0.0f};
    Vec3f midtone_exponents{1.0f, 1.0f, 1.0f};
    Vec3f gain{1.0f, 1.0f, 1.0f};

    ColorGradingSettings();

    // Reads only: safe to call from many threads on one object while nothing changes it.
    // Without a valid current operator the tone-mapping step is left out.
    Vec3f apply(const Vec3f& color) const;

    void set_white_balance(float r, float g, float b);
    void set_saturation(float value);
    void set_gamma(float value);
    void set_exposure(float stops);
    void set_contrast(float value);
    void set_shadows(float offset);
    void set_midtones(float offset);
    void set_highlights(float offset);

    void recompute();

    std::shared_ptr<TonemapOperatorBase> operator_at(int32_t index) const;
    // Index of the last operator of that name, -1 when there is none.
    int32_t operator_index(const QString& name) const;
    std::shared_ptr<TonemapOperatorBase> current_operator() const;
};

} // namespace Noxa
