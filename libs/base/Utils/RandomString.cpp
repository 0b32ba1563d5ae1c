#include "base/Utils/RandomString.h"

#include <random>

namespace Noxa {

std::string randomString(size_t n)
{
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device device;
    std::mt19937 engine(device());
    std::uniform_int_distribution<int> pick(0, 61);
    std::string s;
    s.reserve(n);
    for (size_t i = 0; i < n; ++i)
        s.push_back(alphabet[pick(engine)]);
    return s;
}

} // namespace Noxa
