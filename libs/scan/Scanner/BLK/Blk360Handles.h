#pragma once
// Small helpers of the BLK360 client: a library handle released at the end of its scope, event
// records read as the record of their kind, and texts read from fixed-size record fields.

#include "platform/blk360/Blk360Api.h"

#include <cstring>
#include <string>

namespace Noxa {
namespace Blk360Calls {

// Releases its handle (when not empty) at the end of the scope.
class Scoped
{
public:
    using Release = void (*)(Blk360::Blk360_Handle);
    Scoped(Blk360::Blk360_Handle handle, Release release) : m_handle(handle), m_release(release) {}
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
    ~Scoped() { reset(); }
    Blk360::Blk360_Handle get() const { return m_handle; }
    void reset(Blk360::Blk360_Handle handle = 0)
    {
        if (m_handle)
            m_release(m_handle);
        m_handle = handle;
    }

private:
    Blk360::Blk360_Handle m_handle;
    Release m_release;
};

template <class Record> Record as(const Blk360::Blk360_Event& e)
{
    static_assert(sizeof(Record) == sizeof(Blk360::Blk360_Event), "event records are 256 bytes");
    Record r;
    std::memcpy(&r, &e, sizeof(r));
    return r;
}

// The text of a field up to its first zero byte, never beyond the field.
template <size_t N> std::string field_text(const char (&field)[N])
{
    size_t n = 0;
    while (n < N && field[n] != 0)
        ++n;
    return std::string(field, n);
}

} // namespace Blk360Calls
} // namespace Noxa
