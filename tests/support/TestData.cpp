/*
 * Looks up the environment on each call, so a changed NOXA_TESTDATA takes effect at the next path
 * asked for.
 */
#include "support/TestData.h"

#include <cstdlib>
#include <sys/stat.h>

namespace Noxa {
namespace Test {

std::string testdata_dir()
{
    if (const char* env = std::getenv("NOXA_TESTDATA"))
        return env;
    return NOXA_TESTDATA_DIR;
}

std::string testdata_path(const std::string& relative)
{
    return testdata_dir() + "/" + relative;
}

bool testdata_exists(const std::string& relative)
{
    struct stat st;
    // stat succeeds for a folder too.
    return ::stat(testdata_path(relative).c_str(), &st) == 0;
}

} // namespace Test
} // namespace Noxa
