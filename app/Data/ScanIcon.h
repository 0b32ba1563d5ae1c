#pragma once
// The scanner icon drawn at every loaded scan's position: a quad whose four corners all sit at the
// scan origin, their texture coordinates (-1..1) spanning it on screen, textured with ":IconScanner".

#include "base/Geometry/MeshTypes.h"

#include <QImage>

namespace Noxa {

TriMeshdPtr make_scan_icon_mesh();

// ":IconScanner" at the size it offers for 512 x 512; a plain drawn marker when the program's
// resources are not there.
QImage scan_icon_image();

} // namespace Noxa
