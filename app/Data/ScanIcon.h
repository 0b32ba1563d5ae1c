#pragma once
// The picture of the scanner icon drawn at every loaded scan's position (on the quad of
// create_icon_quad_mesh).

#include <QImage>

namespace Noxa {

// ":IconScanner" at the size it offers for 512 x 512; a plain drawn marker when the program's
// resources are not there.
QImage scan_icon_image();

} // namespace Noxa
