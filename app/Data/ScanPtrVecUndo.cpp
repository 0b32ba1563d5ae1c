// What the undo list keeps of the scans.

#include "app/Data/ScanPtrVec.h"

namespace Noxa {

void ScanPtrVec::captureSnapshots(std::vector<Scan::DataSnapshot>& out) const
{
    out.clear();
    out.resize(size());
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i])
            out[i] = (*this)[i]->captureSnapshot();
}

} // namespace Noxa
