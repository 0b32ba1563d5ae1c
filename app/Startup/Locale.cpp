/*
 * Tries the locale names in order and stops at the first that setlocale accepts; a refused name
 * leaves LC_CTYPE as it was.
 */
#include "app/Startup/Locale.h"

#include "platform/log/Log.h"

#include <clocale>

namespace Noxa {

std::string setCharacterLocale(const std::vector<std::string>& candidates)
{
    for (const std::string& name : candidates) {
        if (std::setlocale(LC_CTYPE, name.c_str()))
            return name;
        NOXA_LOG_F(WARNING, "Locale %s is not available", name.c_str());
    }
    return {};
}

} // namespace Noxa
