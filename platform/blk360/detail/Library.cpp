/*
 * Keeps the live handles, event registrations and running streams, and feeds events to queues from
 * a producer thread. A Stream is a list of steps; producer_loop picks the first one that can
 * advance, prepares chunk points if needed, and deliver() copies the step's event to each matching
 * queue. The methods expect the caller to hold `mutex`, except for start_producer, stop_producer
 * and the destructor. Changes that could let the producer go on must notify `changed`, since it
 * sleeps there when nothing can run.
 */
#include "platform/blk360/detail/Library.h"

#include "platform/blk360/detail/Call.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Noxa {
namespace Blk360 {
namespace detail {

const char* kind_name(Kind kind)
{
    switch (kind) {
    case Kind::Queue:
        return "EventQueue";
    case Kind::Session:
        return "Session";
    case Kind::SystemWorkflow:
        return "SystemWorkflow";
    case Kind::DataWorkflow:
        return "DataManipulationWorkflow";
    case Kind::ProcessingWorkflow:
        return "ProcessingWorkflow";
    case Kind::Enumerator:
        return "MeasurementEnumerator";
    case Kind::Measurement:
        return "Measurement";
    case Kind::PointCloud:
        return "PointCloud";
    case Kind::Image:
        return "Image";
    case Kind::Chunk:
        return "PointCloudChunk";
    case Kind::ColorChunk:
        return "PointCloudColorChunk";
    case Kind::Colorizer:
        return "PointCloudColorizer";
    }
    return "?";
}

Library& library()
{
    static Library lib;
    return lib;
}

// The thread must be joined before its member is destroyed, as destroying a joinable std::thread
// ends the process.
Library::~Library()
{
    stop_producer();
}

Blk360_Handle Library::add(Kind kind, std::shared_ptr<void> object, Blk360_Handle owner)
{
    // Numbers come from a counter and are not reused, so a released handle does not come to mean a
    // newer object.
    const Blk360_Handle h = next_handle++;
    handles.emplace(h, HandleEntry{kind, std::move(object), owner});
    return h;
}

bool Library::remove(Blk360_Handle h, Kind kind)
{
    const auto it = handles.find(h);
    if (it == handles.end() || it->second.kind != kind)
        return false;
    handles.erase(it);
    // Frees the handles directly owned by h, such as the chunks that deliver() adds for a
    // workflow. The search does not go on to handles owned by those.
    for (auto o = handles.begin(); o != handles.end();)
        o = o->second.owner == h ? handles.erase(o) : std::next(o);
    remove_registrations_of(h);
    cancel_streams_of(h);
    // Removing a full queue can free a stream that was held up by it.
    changed.notify_all();
    return true;
}

Blk360_EventId Library::add_registration(Blk360_Handle queue, Blk360_Handle source, EventKind kind)
{
    const Blk360_EventId id = next_event++;
    registrations.push_back(Registration{id, queue, source, kind});
    changed.notify_all();
    return id;
}

void Library::remove_registrations_of(Blk360_Handle h)
{
    registrations.erase(std::remove_if(registrations.begin(), registrations.end(),
                                       [h](const Registration& r) { return r.queue == h || r.source == h; }),
                        registrations.end());
}

void Library::start(std::shared_ptr<Stream> stream)
{
    // An empty stream counts as done at once and stays out of the list; runnable_stream and
    // running_stream read a step without checking that there is one.
    if (stream->steps.empty())
        stream->finished = true;
    else
        streams.push_back(std::move(stream));
    changed.notify_all();
}

void Library::cancel_streams_of(Blk360_Handle source)
{
    for (auto it = streams.begin(); it != streams.end();) {
        // Marked finished as well as removed, because a stream whose `after` is this one would
        // otherwise wait forever.
        if ((*it)->source == source) {
            (*it)->finished = true;
            it = streams.erase(it);
        } else {
            ++it;
        }
    }
    changed.notify_all();
}

// Ignores event kinds, so true means only that a source registered on this queue still has a
// stream, not that an event will surely come.
bool Library::may_deliver_to(Blk360_Handle queue) const
{
    for (const auto& s : streams)
        for (const Registration& r : registrations)
            if (r.queue == queue && r.source == s->source)
                return true;
    return false;
}

std::shared_ptr<Stream> Library::running_stream(const MeasurementState* m, EventKind first) const
{
    // Compares the first step, not the current one, so a stream is still found by its opening kind
    // after it has moved on to other kinds.
    for (const auto& s : streams)
        if (s->measurement.get() == m && s->steps.front().kind == first)
            return s;
    return nullptr;
}

void Library::load_config()
{
    config_error.clear();
    config = Config();
    // An installed configuration wins over the environment. An unset or blank variable gives
    // default_config(), but a file that cannot be read gives an empty Config, with the reason in
    // config_error.
    if (installed) {
        config = *installed;
    } else {
        const char* path = std::getenv(kConfigVariable);
        if (path && *path && !read_config_file(path, config, config_error))
            config = Config();
        else if (!path || !*path)
            config = default_config();
    }
    devices.clear();
    for (const DeviceConfig& d : config.devices)
        devices.push_back(make_device(d));
    std::map<std::string, Platform::CallFaultRule> faults;
    for (const auto& f : config.calls)
        faults[f.first] = fault_rule(f.second);
    call_recorder().setConfigured(faults);
}

// --- producer -----------------------------------------------------------------------------------

std::shared_ptr<Stream> Library::runnable_stream()
{
    for (const auto& s : streams) {
        // A stream with a predecessor is held back until that one has finished or been cancelled.
        if (s->after && !s->after->finished)
            continue;
        const Step& step = s->steps[s->next];
        // One full queue holds up the whole step, so no listener misses an event or gets it twice.
        // With no matching registration there is room, and the stream advances unheard.
        bool room = true;
        for (const Registration& r : registrations)
            if (r.source == s->source && r.kind == step.kind) {
                const auto q = find<QueueObject>(r.queue, Kind::Queue);
                room = room && (!q || !q->full());
            }
        if (room)
            return s;
    }
    return nullptr;
}

void Library::deliver(Stream& s)
{
    Step& step = s.steps[s.next];
    for (const Registration& r : registrations) {
        if (r.source != s.source || r.kind != step.kind)
            continue;
        const auto q = find<QueueObject>(r.queue, Kind::Queue);
        if (!q)
            continue;
        // Each registration gets its own copy under its own id. For a chunk step it also gets its
        // own points and handle, so two listeners can release theirs separately; the source owns
        // both handles.
        Blk360_Event e = step.record;
        e.id = r.id;
        if (step.chunk) {
            auto chunk = std::make_shared<ChunkObject>();
            chunk->points = *s.prepared;
            Blk360_ChunkAvailableEvent c;
            std::memcpy(&c, &e, sizeof(c));
            c.chunk = add(Kind::Chunk, chunk, s.source);
            std::memcpy(&e, &c, sizeof(c));
        }
        q->events.push_back(e);
    }
    // Runs once per step, even without listeners, and with `mutex` held, so it must not lock it
    // again.
    if (step.on_deliver)
        step.on_deliver();
    s.prepared.reset();
    if (++s.next == s.steps.size()) {
        s.finished = true;
        // The caller's shared_ptr keeps `s` alive after it leaves the list.
        streams.remove_if([&s](const std::shared_ptr<Stream>& p) { return p.get() == &s; });
    }
}

void producer_loop(Library& lib)
{
    std::unique_lock<std::mutex> lock(lib.mutex);
    while (!lib.stopping) {
        const std::shared_ptr<Stream> s = lib.runnable_stream();
        if (!s) {
            lib.changed.wait(lock);
            continue;
        }
        const Step& step = s->steps[s->next];
        if (step.chunk && !s->prepared) {
            // Ray casting takes a while: outside the lock, then look again (the activity may be gone).
            const Step copy = step;
            const std::shared_ptr<MeasurementState> m = s->measurement;
            lock.unlock();
            auto points = std::make_shared<std::vector<Blk360_ChunkPoint>>(
                copy.foreign ? foreign_points(copy.point_count)
                             : scan_points(*m, copy.first_point, copy.point_count));
            lock.lock();
            s->prepared = std::move(points);
            // Starts over because the stream may have been cancelled or its queue filled
            // meanwhile. If it is picked again, `prepared` is set and the points are not cast
            // twice.
            continue;
        }
        lib.deliver(*s);
        lib.changed.notify_all();
    }
}

void Library::start_producer()
{
    // Cleared before the thread starts, or the loop could end at once. An earlier producer must
    // have been joined, since assigning over a joinable std::thread ends the process.
    stopping = false;
    producer = std::thread([this] { producer_loop(*this); });
}

void Library::stop_producer()
{
    {
        // The lock is given up before join(), because the producer needs it to see `stopping` and
        // leave. Callers must not hold `mutex` either.
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        for (const auto& s : streams)
            s->finished = true;
        streams.clear();
        changed.notify_all();
    }
    if (producer.joinable())
        producer.join();
    producer = std::thread();
}

} // namespace detail
} // namespace Blk360
} // namespace Noxa
