#pragma once
// A scan's cleanup edits replayed onto its cloud: the scan (Scan::setPointCloud, reapplyEdits) and
// the background loader (SplatCloudLoader) both mark the removed points this way, so a cloud shows
// the same points whichever of them replayed the edits.

#include "base/Selection/SelectionOpsList.h"

namespace Noxa {

class SplatData;

// Clears the removed (0x1) and selected (0x4) bits of every point (adding the status bits when the
// cloud has none), logs the number of edits, then marks removed every point that the user's steps
// followed by the derived ones select.
void replay_cleanup_edits(SplatData& cloud, const SelectionOpsList& userEdits,
                          const SelectionOpsList& derivedEdits);

} // namespace Noxa
