/*
 * Keeps one process-wide list of faults and two atomic counters. Tests fill the list directly or
 * from JSON, and the library asks it at each step whether to fail and with which code. The list is
 * guarded by its own mutex, while the counters are changed and read without it. Faults are not
 * used up by a match, so they apply again until the list is cleared.
 */
#include "platform/recap/RecapSimulator.h"

#include "platform/recap/detail/Faults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <mutex>
#include <vector>

namespace Noxa {
namespace Recap {

namespace {

struct Fault
{
    std::string step;
    std::string scan;
    int32_t code;
};

struct FaultTable
{
    std::mutex mutex;
    std::vector<Fault> faults;
};

FaultTable& table()
{
    // Built on first use, which the language makes safe when several threads arrive at once.
    static FaultTable t;
    return t;
}

bool known_step(const std::string& s)
{
    for (const char* k :
         {"init", "addScan", "addPointsToScan", "processScan", "complete", "stall", "endSession", "finish"})
        if (s == k)
            return true;
    return false;
}

// A whole number in the range of a code, other than success.
bool whole_code(double c)
{
    // NaN fails the range comparisons, and 9.5 fails because its floor is 9. The range test is
    // what makes the later cast to int32_t well defined.
    return c >= -2147483648.0 && c <= 2147483647.0 && std::floor(c) == c && c != 100;
}

} // namespace

namespace detail {

bool injected_fault(const char* step, const std::string& scan, int32_t& code)
{
    FaultTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The first match in order of adding wins, so an earlier fault with an empty scan name hides a
    // later one for a named scan. `code` is left untouched when nothing matches.
    for (const Fault& f : t.faults)
        if (f.step == step && (f.scan.empty() || f.scan == scan)) {
            code = f.code;
            return true;
        }
    return false;
}

std::atomic<int>& live_threads()
{
    static std::atomic<int> n{0};
    return n;
}

std::atomic<int>& live_sessions()
{
    static std::atomic<int> n{0};
    return n;
}

} // namespace detail

namespace Simulator {

int live_thread_count()
{
    return detail::live_threads().load();
}

int live_session_count()
{
    return detail::live_sessions().load();
}

bool inject_fault(const std::string& step, const std::string& scan, int32_t code)
{
    if (!known_step(step) || code == 100)
        return false;
    FaultTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.faults.push_back({step, scan, code});
    return true;
}

bool load_faults(const std::string& json, std::string& error)
{
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.object().value("faults").isArray()) {
        error = "expected {\"faults\": [...]}";
        return false;
    }
    // Collected here first, so one bad entry leaves the shared list unchanged.
    std::vector<Fault> faults;
    for (const QJsonValue& v : doc.object().value("faults").toArray()) {
        const QJsonObject o = v.toObject();
        const std::string step = o.value("step").toString().toStdString();
        // A missing or non-numeric code becomes 100, which whole_code refuses.
        const double code = o.value("code").toDouble(100);
        if (!known_step(step) || (!o.value("scan").isUndefined() && !o.value("scan").isString()) ||
            !whole_code(code)) {
            // The count of entries accepted so far is the zero-based index of the bad one: a bad
            // third entry is "fault 2".
            error = "fault " + std::to_string(faults.size()) +
                    ": needs a known \"step\" and a \"code\" other than 100";
            return false;
        }
        faults.push_back({step, o.value("scan").toString().toStdString(), int32_t(code)});
    }
    FaultTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.faults.insert(t.faults.end(), faults.begin(), faults.end());
    return true;
}

void clear_faults()
{
    FaultTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.faults.clear();
}

} // namespace Simulator
} // namespace Recap
} // namespace Noxa
