#pragma once
// The picture of the scanner icon drawn at every loaded scan's position (on the quad of
// create_icon_quad_mesh).

#include <QImage>

#include <memory>

namespace Noxa {

// ":IconScanner" at the size it offers for 512 x 512; a plain drawn marker when the program's
// resources are not there.
QImage scan_icon_image();

class Texture2D;

// scan_icon_image() as a texture of the registered GL context, uploaded once and shared by the
// icons of all scans (a texture of 512 x 512 with its mipmaps is 1.4 MB). It lives as long as an
// icon holds it; a new context gets its own. Null without a current context.
std::shared_ptr<const Texture2D> scan_icon_texture();

} // namespace Noxa
