/*
 * Rebuilds a cloud's removed marks from nothing but the two edit lists, so running it again with
 * the same lists gives the same marks.
 */
#include "app/Data/ScanEdits.h"

#include "base/SplatCloud/SplatData.h"
#include "base/SplatCloud/SplatDataSelection.h"
#include "platform/log/Log.h"

namespace Noxa {

void replay_cleanup_edits(SplatData& cloud, const SelectionOpsList& userEdits,
                          const SelectionOpsList& derivedEdits)
{
    // Old marks must go first: the steps only add removed points, so those of an undone edit would
    // otherwise stay hidden.
    if (cloud.has_status_bits())
        cloud.set_status_bit_all(SplatDataBase::kStatusRemoved | SplatDataBase::kStatusSelected, false);
    else
        cloud.add_status_bits();
    NOXA_LOG_S(INFO) << "Apply editings. " << userEdits.size() << " user editings. " << derivedEdits.size()
                     << " derived editings.";
    // Joined in a copy, which leaves the caller's lists unchanged.
    SelectionOpsList steps(userEdits);
    steps.insert(steps.end(), derivedEdits.begin(), derivedEdits.end());
    if (!steps.empty())
        SplatDataSelection(&cloud).apply_cleanup_steps(steps, SplatDataBase::kStatusRemoved, -1.0);
}

} // namespace Noxa
