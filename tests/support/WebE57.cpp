/*
 * Runs a node script as a child process and parses its text output into rows of numbers.
 * web_e57_available stops at the first missing piece; web_e57_points repeats none of its checks
 * and just returns false, so call the former first to learn the reason.
 */
#include "support/WebE57.h"

#include "support/TestData.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>

namespace Noxa {
namespace Test {

namespace {

std::string package_dir()
{
    if (const char* env = std::getenv("WEB_E57_DIR"))
        return env;
    return NOXA_WEB_E57_DIR;
}

std::string tool_path()
{
    return testdata_dir() + "/../tools/e57-to-text.mjs";
}

} // namespace

bool web_e57_available(std::string& why)
{
    if (std::system("node --version > /dev/null 2>&1") != 0) {
        why = "node is not installed";
        return false;
    }
    if (!std::ifstream(package_dir() + "/e57.js")) {
        why = "web-e57 is not installed (npm install web-e57 in the build folder)";
        return false;
    }
    if (!std::ifstream(tool_path())) {
        why = "the shared tool e57-to-text.mjs is missing";
        return false;
    }
    return true;
}

bool web_e57_points(const std::string& path, std::vector<std::vector<double>>& rows)
{
    rows.clear();
    const std::string cmd = "WEB_E57_DIR='" + package_dir() +
                            "' node --no-warnings --experimental-wasm-modules '" + tool_path() + "' '" +
                            path + "' XYZ 2>/dev/null";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe)
        return false;
    std::string text;
    char buffer[1 << 16];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, got);
    // The exit status is known only once the output is drained; on failure rows stays empty, since
    // parsing comes after.
    if (::pclose(pipe) != 0)
        return false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::istringstream ls(line);
        // A new stream takes the global locale, which might expect a decimal comma; the classic
        // one reads "1.5" whole.
        ls.imbue(std::locale::classic());
        std::vector<double> row;
        double v = 0;
        // Stops at the line's end or the first non-number: "1 2 3 255 0 0" gives six values.
        while (ls >> v)
            row.push_back(v);
        rows.push_back(row);
    }
    return true;
}

} // namespace Test
} // namespace Noxa
