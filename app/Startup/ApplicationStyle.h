#pragma once
// The application's look: the Fusion style, a dark palette from the colour scheme and a style sheet
// that paints checked push buttons in the highlight blue and draws group boxes without a border.

#include <QPalette>
#include <QString>

namespace Noxa {

QPalette applicationPalette();
QString applicationStyleSheet();
// Sets style, palette and style sheet for the whole application (needs the application object).
void applyApplicationStyle();

} // namespace Noxa
