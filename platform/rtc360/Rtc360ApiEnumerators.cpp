// Enumerators of uuids, scan circles and images, and the workflow calls that make the latter two.

#include "platform/rtc360/Rtc360Api.h"

#include "platform/rtc360/detail/Resolve.h"

namespace Noxa {
namespace Rtc360 {

using namespace detail;

namespace {

// Common body of the two scan calls, which differ only in `colorized`. It resolves the setup,
// fills an enumerator and starts the first circles before the caller has asked for one. On a zero
// return resolve_setup has left the failure on the call, so nothing is reported here.
Rtc360_Handle new_scan(const char* name, Rtc360_Handle workflow, const Rtc360_Uuid* setup, bool colorized)
{
    Call call(name);
    Target t;
    if (!resolve_setup(call, workflow, setup, t))
        return 0;
    auto e = std::make_shared<CircleEnumeratorObject>();
    e->workflow = t.workflow;
    e->scope = t.scope;
    e->colorized = colorized;
    e->count = t.scope.setup->circle_count();
    // Takes no arguments, so the workflow, scope, colour choice and count must be in the fields by
    // now. It runs here so that work can begin before the first MoveNext.
    e->schedule_ahead();
    return add_handle(Kind::CircleEnumerator, e);
}

// Advances an enumerator of `count` items; false (no error) past the last one.
template <class T> bool move_next(T& e, int64_t count)
{
    // The index stops at `count`, so further calls at the end keep returning false and never run
    // on. From -1 with a count of 2 it goes to 0 (true), 1 (true), then 2 (false), and stays at 2.
    if (e.index < count)
        ++e.index;
    return e.index < count;
}

} // namespace

Rtc360_Handle Rtc360_ImportWorkflow_GetScan(Rtc360_Handle workflow, const Rtc360_Uuid* setup)
{
    return new_scan("Rtc360_ImportWorkflow_GetScan", workflow, setup, false);
}

Rtc360_Handle Rtc360_ImportWorkflow_GetColorizedScan(Rtc360_Handle workflow, const Rtc360_Uuid* setup)
{
    return new_scan("Rtc360_ImportWorkflow_GetColorizedScan", workflow, setup, true);
}

Rtc360_Handle Rtc360_ImportWorkflow_GetImages(Rtc360_Handle workflow, const Rtc360_Uuid* setup,
                                              const Rtc360_WhitePoint* whitePoint)
{
    Call call("Rtc360_ImportWorkflow_GetImages");
    Target t;
    if (!resolve_setup(call, workflow, setup, t))
        return 0;
    // Checked after the setup, so a bad handle or uuid is reported in preference to a missing
    // white point.
    if (!whitePoint)
        return call.fail(Rtc360_Error_InvalidArgument, Rtc360_Handle(0));
    // A setup without images is an error here, not an enumerator that ends at once.
    if (!t.scope.setup->has_images())
        return call.fail(Rtc360_Error_NotAvailable, Rtc360_Handle(0));
    auto e = std::make_shared<ImageEnumeratorObject>();
    e->workflow = t.workflow;
    e->scope = t.scope;
    // Keeps the value, not the caller's pointer; Current passes it on to each image it makes.
    e->white_point = *whitePoint;
    return add_handle(Kind::ImageEnumerator, e);
}

bool Rtc360_UuidEnumerator_MoveNext(Rtc360_Handle enumerator)
{
    Call call("Rtc360_UuidEnumerator_MoveNext");
    const auto e = resolve_object<UuidEnumeratorObject>(call, enumerator, Kind::UuidEnumerator);
    // False can mean the end of the list, which is no error, or a handle that did not resolve; the
    // last error tells the two apart.
    return e && move_next(*e, int64_t(e->items.size()));
}

const Rtc360_Uuid* Rtc360_UuidEnumerator_Current(Rtc360_Handle enumerator)
{
    Call call("Rtc360_UuidEnumerator_Current");
    const auto e = resolve_object<UuidEnumeratorObject>(call, enumerator, Kind::UuidEnumerator);
    if (!e)
        return nullptr;
    // The index is out of range both before the first MoveNext and after the last item, where it
    // equals the size.
    if (e->index < 0 || e->index >= int64_t(e->items.size()))
        return call.fail(Rtc360_Error_NoCurrentItem, static_cast<const Rtc360_Uuid*>(nullptr));
    // The caller gets a pointer to this one slot in the enumerator. The next Current call
    // overwrites what an earlier pointer shows, and the pointer must not be used once the
    // enumerator is gone.
    e->current = e->items[size_t(e->index)];
    return &e->current;
}

void Rtc360_UuidEnumerator_Release(Rtc360_Handle enumerator)
{
    Call call("Rtc360_UuidEnumerator_Release");
    release_object<UuidEnumeratorObject>(call, enumerator, Kind::UuidEnumerator);
}

bool Rtc360_ScanCircleEnumerator_MoveNext(Rtc360_Handle enumerator)
{
    Call call("Rtc360_ScanCircleEnumerator_MoveNext");
    const auto e = resolve_object<CircleEnumeratorObject>(call, enumerator, Kind::CircleEnumerator);
    if (!e || !move_next(*e, e->count))
        return false;
    // Runs after the index has moved, since Current only looks up circles that are already pending
    // and never queues one itself.
    e->schedule_ahead();
    return true;
}

Rtc360_Handle Rtc360_ScanCircleEnumerator_Current(Rtc360_Handle enumerator)
{
    Call call("Rtc360_ScanCircleEnumerator_Current");
    const auto e = resolve_object<CircleEnumeratorObject>(call, enumerator, Kind::CircleEnumerator);
    if (!e)
        return 0;
    // The sign is tested before the cast: -1 as uint32_t would turn into the key 4294967295. A
    // negative index and an index with no pending entry both end in NoCurrentItem.
    const auto it = e->index >= 0 ? e->pending.find(uint32_t(e->index)) : e->pending.end();
    if (it == e->pending.end())
        return call.fail(Rtc360_Error_NoCurrentItem, Rtc360_Handle(0));
    try {
        // Blocks until the circle's task is done; the result must not be read before that. A
        // standard exception is logged and becomes NotAvailable, so it does not leave the API
        // call.
        it->second.task->wait();
    } catch (const std::exception& ex) {
        e->workflow->api->log(true, std::string("Computing a scan circle failed: ") + ex.what());
        return call.fail(Rtc360_Error_NotAvailable, Rtc360_Handle(0));
    }
    // A new object and handle for every call, even at the same index, so the caller has to release
    // each one.
    auto circle = std::make_shared<CircleObject>();
    circle->workflow = e->workflow;
    circle->scope = e->scope;
    circle->data = *it->second.result;
    return add_handle(Kind::Circle, circle);
}

void Rtc360_ScanCircleEnumerator_Release(Rtc360_Handle enumerator)
{
    Call call("Rtc360_ScanCircleEnumerator_Release");
    release_object<CircleEnumeratorObject>(call, enumerator, Kind::CircleEnumerator);
}

bool Rtc360_ImageEnumerator_MoveNext(Rtc360_Handle enumerator)
{
    Call call("Rtc360_ImageEnumerator_MoveNext");
    const auto e = resolve_object<ImageEnumeratorObject>(call, enumerator, Kind::ImageEnumerator);
    return e && move_next(*e, int64_t(e->scope.setup->images.size()));
}

Rtc360_Handle Rtc360_ImageEnumerator_Current(Rtc360_Handle enumerator)
{
    Call call("Rtc360_ImageEnumerator_Current");
    const auto e = resolve_object<ImageEnumeratorObject>(call, enumerator, Kind::ImageEnumerator);
    if (!e)
        return 0;
    const ManifestSetup& setup = *e->scope.setup;
    if (e->index < 0 || e->index >= int64_t(setup.images.size()))
        return call.fail(Rtc360_Error_NoCurrentItem, Rtc360_Handle(0));
    auto image = std::make_shared<ImageObject>();
    image->workflow = e->workflow;
    image->scope = e->scope;
    // A copy, because the size override below must change this image only and not the setup.
    image->manifest = setup.images[size_t(e->index)];
    // Both sides must be nonzero for the override to apply; a width of 100 with a height of 0
    // leaves the image's size as it was.
    if (setup.faults.imageWidth && setup.faults.imageHeight) {
        image->manifest.width = setup.faults.imageWidth;
        image->manifest.height = setup.faults.imageHeight;
    }
    // Comes after the size override, so the default centre follows the new size: 101 by 50 gives
    // (50.5, 25). A point given in the manifest is taken as it is, even if the size was
    // overridden.
    image->principal_point = image->manifest.principalPoint
                                 ? *image->manifest.principalPoint
                                 : Eigen::Vector2d(image->manifest.width / 2.0, image->manifest.height / 2.0);
    image->white_point = e->white_point;
    return add_handle(Kind::Image, image);
}

void Rtc360_ImageEnumerator_Release(Rtc360_Handle enumerator)
{
    Call call("Rtc360_ImageEnumerator_Release");
    release_object<ImageEnumeratorObject>(call, enumerator, Kind::ImageEnumerator);
}

} // namespace Rtc360
} // namespace Noxa
