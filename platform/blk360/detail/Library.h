#pragma once
// The library's one state: devices, handles, event registrations, queues, the activities that
// produce events and the producer thread that delivers them. Everything here is guarded by
// Library::mutex; heavy work (ray casting, rendering) runs outside it on copies.

#include "platform/blk360/Blk360Config.h"
#include "platform/blk360/Blk360Types.h"
#include "platform/blk360/detail/Device.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Noxa {
namespace Blk360 {
namespace detail {

enum class Kind {
    Queue,
    Session,
    SystemWorkflow,
    DataWorkflow,
    ProcessingWorkflow,
    Enumerator,
    Measurement,
    PointCloud,
    Image,
    Chunk,
    ColorChunk,
    Colorizer,
};
const char* kind_name(Kind kind);

enum class EventKind {
    DeviceFound,
    DiscoveryError,
    PanoramaProgress,
    DataError,
    DownloadProgress,
    ChunkAvailable,
    ProcessProgress,
    ProcessError,
};

struct QueueObject
{
    uint32_t capacity = 1;
    std::deque<Blk360_Event> events;
    bool full() const { return events.size() >= capacity; }
};

struct SessionObject
{
    std::shared_ptr<DeviceState> device;
    int32_t status = 0;
};

struct WorkflowObject
{
    std::shared_ptr<SessionObject> session;
};

// A measurement or point-cloud handle.
struct MeasurementObject
{
    std::shared_ptr<MeasurementState> measurement;
    std::shared_ptr<SessionObject> session;
};

struct EnumeratorObject
{
    Blk360_Handle workflow = 0;
    std::shared_ptr<SessionObject> session;
    std::vector<std::shared_ptr<MeasurementState>> measurements;
    int64_t position = -1;
};

struct ImageObject
{
    std::shared_ptr<MeasurementState> measurement;
    ImageGeometry geometry;
    bool raw = false;                        // a raw image: LDR ones are processed in place
    std::shared_ptr<const ImageData> pixels; // null until processed
};

struct ChunkObject
{
    std::vector<Blk360_ChunkPoint> points;
};

struct ColorChunkObject
{
    std::vector<Blk360_ChunkColor> colors;
};

struct ColorizerObject
{
    std::shared_ptr<MeasurementState> measurement; // set by the initialisation
    std::vector<std::shared_ptr<const ImageData>> images;
};

struct Registration
{
    Blk360_EventId id;
    Blk360_Handle queue;
    Blk360_Handle source; // the queue for discovery events, else the workflow
    EventKind kind;
};

// One event an activity produces. A chunk step's points are made by the producer thread before
// delivery, and each receiving queue gets a chunk handle of its own.
struct Step
{
    EventKind kind;
    Blk360_Event record{}; // id and chunk handle are filled at delivery
    std::function<void()> on_deliver;
    bool chunk = false;
    bool foreign = false; // a chunk of another scan
    uint64_t first_point = 0;
    uint32_t point_count = 0;
};

// A running activity (discovery, download, processing): its events in order.
struct Stream
{
    Blk360_Handle source = 0;
    std::vector<Step> steps;
    size_t next = 0;
    bool finished = false;
    std::shared_ptr<MeasurementState> measurement;
    std::shared_ptr<Stream> after; // delivers only once this one has finished
    std::shared_ptr<std::vector<Blk360_ChunkPoint>> prepared;
};

struct HandleEntry
{
    Kind kind;
    std::shared_ptr<void> object;
    Blk360_Handle owner = 0; // a workflow whose release frees this handle too
};

class Library
{
public:
    ~Library();

    std::mutex mutex;
    std::condition_variable changed; // events delivered, activities ended, queues popped
    std::mutex lifecycle;            // serialises Blk360_Api_New and Blk360_Api_Release

    int api_refs = 0;
    Config config;
    std::vector<std::shared_ptr<DeviceState>> devices;
    std::optional<Config> installed;
    std::string config_error;
    std::optional<int64_t> wait_limit_override;

    // Handles
    Blk360_Handle add(Kind kind, std::shared_ptr<void> object, Blk360_Handle owner = 0);
    template <class T> std::shared_ptr<T> find(Blk360_Handle h, Kind kind)
    {
        const auto it = handles.find(h);
        if (it == handles.end() || it->second.kind != kind)
            return nullptr;
        return std::static_pointer_cast<T>(it->second.object);
    }
    // Removes the handle and the handles it owns; false when it is not a live handle of that kind.
    bool remove(Blk360_Handle h, Kind kind);
    std::unordered_map<Blk360_Handle, HandleEntry> handles;

    // Events
    Blk360_EventId add_registration(Blk360_Handle queue, Blk360_Handle source, EventKind kind);
    void remove_registrations_of(Blk360_Handle handle); // as queue or as source
    void start(std::shared_ptr<Stream> stream);
    void cancel_streams_of(Blk360_Handle source);
    // Whether a running activity can still deliver to the queue.
    bool may_deliver_to(Blk360_Handle queue) const;
    // A running activity of the measurement whose first event is of that kind.
    std::shared_ptr<Stream> running_stream(const MeasurementState* m, EventKind first) const;

    // Lifecycle (lock held by the caller for load; start/stop take it themselves)
    void load_config();
    void start_producer();
    void stop_producer();
    bool producer_running() const { return producer.joinable(); }

private:
    friend void producer_loop(Library& lib);
    std::shared_ptr<Stream> runnable_stream();
    void deliver(Stream& stream);

    Blk360_Handle next_handle = 0x1000;
    Blk360_EventId next_event = 1;
    std::vector<Registration> registrations;
    std::list<std::shared_ptr<Stream>> streams;
    std::thread producer;
    bool stopping = false;
};

Library& library();

} // namespace detail
} // namespace Blk360
} // namespace Noxa
