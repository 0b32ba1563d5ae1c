/*
 * Hands out one shared settings map that lasts until the program exits.
 */
#include "app/Control/RuntimeSettings.h"

namespace Noxa {

VariantEntryMap& runtime_settings()
{
    static VariantEntryMap settings;
    return settings;
}

} // namespace Noxa
