#pragma once
// The library objects behind the handles.

#include "platform/rtc360/Rtc360Manifest.h"
#include "platform/rtc360/detail/Call.h"
#include "platform/rtc360/detail/ThreadPool.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Noxa {
namespace Scene {
class Site;
}
namespace Rtc360 {
namespace detail {

struct LogSinkObject
{
    std::atomic<bool> debugger{false};
};

struct ApiObject
{
    std::shared_ptr<Pool> pool = std::make_shared<Pool>();
    Rtc360_Handle pool_handle = 0;
    std::atomic<Rtc360_Handle> sink{0};

    // Sends a line to the registered sink (nowhere when none is registered).
    void log(bool error, const std::string& text) const;
};

struct PolicyObject
{
};

struct StringObject
{
    std::string text;
};

// The job and setup a call is about; either may be null (project scope).
struct Scope
{
    const ManifestJob* job = nullptr;
    const ManifestSetup* setup = nullptr;
};

struct WorkflowObject
{
    std::shared_ptr<ApiObject> api;
    std::shared_ptr<const Scene::Site> site;
    std::shared_ptr<const Manifest> manifest; // set once by a successful mount
    std::atomic<bool> hardware{false};

    // The manifest fault for this call in this scope (setup, then job, then project); 0 for none.
    // Counts the call against the fault's `after`.
    int32_t fault(const Call& call, const Scope& scope);
    // Looks up a job or a setup by uuid.
    bool find_job(const Rtc360_Uuid& uuid, Scope& scope) const;
    bool find_setup(const Rtc360_Uuid& uuid, Scope& scope) const;

private:
    std::mutex m_mutex;
    std::map<std::pair<const void*, std::string>, uint64_t> m_seen;
};

struct UuidEnumeratorObject
{
    std::shared_ptr<WorkflowObject> workflow;
    Scope scope;
    std::vector<Rtc360_Uuid> items;
    int64_t index = -1;
    Rtc360_Uuid current{};
};

// One scan circle as delivered: every array holds `points` values (packs).
struct CircleData
{
    uint32_t points = 0;
    int32_t coordinate_format = 0;
    int32_t color_format = 0;
    std::vector<float> coords[3];
    std::vector<float> intensities;
    uint32_t color_stride = 4;
    std::vector<uint8_t> colors[3]; // empty without colour
    uint32_t flag_stride = 1;
    std::vector<uint8_t> flags;
    FlagField validity, saturation, mixed_pixel;
};

struct CircleObject
{
    std::shared_ptr<WorkflowObject> workflow;
    Scope scope;
    std::shared_ptr<const CircleData> data;
};

struct CircleEnumeratorObject
{
    struct Pending
    {
        std::shared_ptr<Task> task;
        std::shared_ptr<std::shared_ptr<const CircleData>> result;
    };

    std::shared_ptr<WorkflowObject> workflow;
    Scope scope;
    bool colorized = false;
    uint32_t count = 0;
    int64_t index = -1;
    std::map<uint32_t, Pending> pending; // circles computed ahead on the pool

    ~CircleEnumeratorObject();
    // Schedules the circles from `index` on, a window ahead.
    void schedule_ahead();
};

struct ImageObject
{
    std::shared_ptr<WorkflowObject> workflow;
    Scope scope;
    ManifestImage manifest; // with the resolution faults applied
    Eigen::Vector2d principal_point;
    Rtc360_WhitePoint white_point{};
    std::once_flag rendered;
    std::vector<uint8_t> pixels;
};

struct ImageEnumeratorObject
{
    std::shared_ptr<WorkflowObject> workflow;
    Scope scope;
    Rtc360_WhitePoint white_point{};
    int64_t index = -1;
};

// The library record of a matrix: row by row.
Rtc360_Matrix4x4 to_record(const Eigen::Matrix4d& m);

// The circle number `circle` of the scope's setup (CircleMaker.cpp).
std::shared_ptr<const CircleData> make_circle(const Scene::Site& site, const ManifestSetup& setup,
                                              bool colorized, uint32_t circle);
// Renders the image's pixels on the pool (ImageMaker.cpp).
void render_image(ImageObject& image, Pool& pool);

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
