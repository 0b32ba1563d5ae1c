/*
 * Maps integer handles to type-erased shared objects in one process-wide table guarded by a single
 * mutex. Adding an object pairs the next number with a kind tag, and lookup and removal succeed
 * only when both number and kind match. The find template in the header casts the result back
 * unchecked, so the kind given at insertion must agree with the stored type.
 */
#include "platform/rtc360/detail/Handles.h"

#include <mutex>
#include <unordered_map>

namespace Noxa {
namespace Rtc360 {
namespace detail {

namespace {

struct Entry
{
    Kind kind;
    std::shared_ptr<void> object;
};

struct Table
{
    std::mutex mutex;
    std::unordered_map<Rtc360_Handle, Entry> entries;
    // Counting starts above zero, so 0 can stand for no handle; the first two handles are 0x1000
    // and 0x1001.
    Rtc360_Handle next = 0x1000;
};

Table& table()
{
    static Table t;
    return t;
}

} // namespace

const char* kind_name(Kind kind)
{
    switch (kind) {
    case Kind::Api:
        return "Api";
    case Kind::LogSink:
        return "LogSink";
    case Kind::Policy:
        return "Policy";
    case Kind::Cancellation:
        return "Cancellation";
    case Kind::ThreadPool:
        return "ThreadPool";
    case Kind::Workflow:
        return "ImportWorkflow";
    case Kind::String:
        return "Utf8String";
    case Kind::UuidEnumerator:
        return "UuidEnumerator";
    case Kind::CircleEnumerator:
        return "ScanCircleEnumerator";
    case Kind::Circle:
        return "ScannedCircle";
    case Kind::ImageEnumerator:
        return "ImageEnumerator";
    case Kind::Image:
        return "Image";
    }
    return "?";
}

Rtc360_Handle add_handle(Kind kind, std::shared_ptr<void> object)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const Rtc360_Handle h = t.next++;
    t.entries.emplace(h, Entry{kind, std::move(object)});
    return h;
}

// The caller gets shared ownership, so the object survives a concurrent remove_handle until the
// caller lets go of it.
std::shared_ptr<void> find_handle(Rtc360_Handle handle, Kind kind)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.entries.find(handle);
    if (it == t.entries.end() || it->second.kind != kind)
        return nullptr;
    return it->second.object;
}

bool remove_handle(Rtc360_Handle handle, Kind kind)
{
    std::shared_ptr<void> doomed; // destroyed outside the lock: it may release further handles
    Table& t = table();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        const auto it = t.entries.find(handle);
        if (it == t.entries.end() || it->second.kind != kind)
            return false;
        // Moving the pointer out leaves erase with an empty one to destroy, so no destructor of
        // the object runs under the lock.
        doomed = std::move(it->second.object);
        t.entries.erase(it);
    }
    return true;
}

size_t live_handle_count()
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.entries.size();
}

// One name per live handle, so kinds can repeat; the order is the hash map's, not that of
// creation.
std::vector<std::string> live_handle_kinds()
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::vector<std::string> out;
    for (const auto& e : t.entries)
        out.push_back(kind_name(e.second.kind));
    return out;
}

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
