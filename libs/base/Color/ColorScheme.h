#pragma once
// The one palette of the program: eleven fixed colours (viewer background, panels, window style,
// highlights, overlays, statistics, the scan tree's load marks) and eight pastel colours from which
// every scan gets its own display colour. Built once, never changed.

#include "base/Utils/VectorTypes.h"

#include <cstdint>
#include <vector>

namespace Noxa {

struct RGB8
{
    uint8_t r, g, b;
};

struct ColorScheme
{
    // Indices of the fixed colours.
    enum Fixed : int {
        White = 0,        // base-plane axes, mode overlays
        Black = 1,        // base-plane axes, mode overlays
        Darkest = 2,      // heads-up widget, main window, palette
        Background = 3,   // viewer, panels, tree item of a scan whose data is not loaded
        MidGrey = 4,      // palette
        Highlight = 5,    // highlighted scanner icon, base-plane axes, overlays
        TargetMarker = 6, // camera target marker
        Accent = 7,       // main window, palette
        Loaded = 8,       // overlays, selection sphere, base plane, statistics, loaded scan's tree item
        StatisticsYellow = 9,
        StatisticsRed = 10,
        NumFixed = 11
    };

    ColorScheme();

    RGB8 fixed[NumFixed];
    std::vector<RGB8> scanColors; // the pastel list

    // Channels divided by 255.
    static Vec3f to_float(const RGB8& c);
};

// The process-wide scheme, built on first use (thread-safe).
const ColorScheme& colorScheme();

// Hue, saturation and lightness of scan `scan_id` (>= 0): pastel colour id mod n with its hue turned
// by 0.05 per full round of the list (id div n), saturation 1.
Vec3f scan_color_hsl(int scan_id);
// The colour the splats of a scan are drawn with: HSL to RGB, then sRGB to linear.
Vec3f scan_render_color(const Vec3f& hsl);

} // namespace Noxa
