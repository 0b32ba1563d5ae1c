#pragma once
// The verbosity of the E57 reader's and writer's detail lines (a scan's elements, its field layout,
// the properties written): extra detail, shown only when asked for.

namespace Noxa {

constexpr int kE57Detail = 1;

} // namespace Noxa
