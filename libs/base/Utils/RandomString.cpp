/*
 * Makes random strings by passing the length to Platform::random_characters.
 */
#include "base/Utils/RandomString.h"

#include "platform/system/ReplacingFile.h"

namespace Noxa {

std::string randomString(size_t n)
{
    return Platform::random_characters(n);
}

} // namespace Noxa
