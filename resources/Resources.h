#pragma once
// Registers the program's compiled-in pictures (":IconApp", ":IconScanner", ...). They live in a
// static library, whose resource table the linker only keeps when something refers to it: call this
// once before the first picture is loaded. Calling it again does no harm.

namespace Noxa {

void init_resources();

} // namespace Noxa
