#include "base/SplatCloud/PointProperty.h"

#include "base/Utils/VectorTypes.h"
#include "platform/log/Log.h"

#include <cxxabi.h>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <memory>

namespace Noxa {

namespace {

using OpenMesh::Vec2c;
using OpenMesh::Vec2s;
using OpenMesh::Vec2ui;
using OpenMesh::Vec2us;
using OpenMesh::Vec3ui;

// File type codes, in code order. For the scalar bases float, double, int, short, signed char,
// unsigned int, unsigned short and unsigned char (b = 0..7) the scalar has code 3b, its 2-vector
// 3b + 1 and its 3-vector 3b + 2; three array types follow. Stored files depend on these numbers.
const std::type_info* const kTypeCodeTable[27] = {
    &typeid(float),
    &typeid(Vec2f),
    &typeid(Vec3f), // 0..2
    &typeid(double),
    &typeid(Vec2d),
    &typeid(Vec3d), // 3..5
    &typeid(int),
    &typeid(Vec2i),
    &typeid(Vec3i), // 6..8
    &typeid(short),
    &typeid(Vec2s),
    &typeid(Vec3s), // 9..11
    &typeid(signed char),
    &typeid(Vec2c),
    &typeid(Vec3c), // 12..14
    &typeid(unsigned int),
    &typeid(Vec2ui),
    &typeid(Vec3ui), // 15..17
    &typeid(unsigned short),
    &typeid(Vec2us),
    &typeid(Vec3us), // 18..20
    &typeid(unsigned char),
    &typeid(Vec2uc),
    &typeid(Vec3uc), // 21..23
    &typeid(std::vector<int>),
    &typeid(std::vector<Vec2f>),
    &typeid(std::vector<Vec3f>), // 24..26
};

} // namespace

std::string point_property_type_name(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

void advise_large_storage(void* data, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (data && end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // a hint: errors are ignored
#else
    (void)data;
    (void)bytes;
#endif
}

bool point_property_type_code(const std::type_info& type, uint32_t& code)
{
    for (uint32_t i = 0; i < 27; ++i) {
        if (*kTypeCodeTable[i] == type) {
            code = i;
            return true;
        }
    }
    NOXA_LOG_S(ERROR) << "Unknown type: " << point_property_type_name(type);
    return false;
}

} // namespace Noxa
