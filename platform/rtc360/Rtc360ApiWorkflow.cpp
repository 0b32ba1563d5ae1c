// The import workflow: mounting a project folder, and the queries about its jobs and setups.

#include "platform/rtc360/Rtc360Api.h"

#include "platform/rtc360/detail/Resolve.h"
#include "platform/scene/Site.h"

#include <sstream>

namespace Noxa {
namespace Rtc360 {

using namespace detail;

namespace detail {

// Finds a workflow that has a mount. A null result comes with the error already set: InvalidHandle
// for an unknown handle, NotMounted before AttachMount has succeeded. It does not test for an
// earlier failure, so callers do that first to keep an injected fault from being overwritten.
std::shared_ptr<WorkflowObject> mounted_workflow(Call& call, Rtc360_Handle workflow)
{
    auto wf = find<WorkflowObject>(workflow, Kind::Workflow);
    if (!wf) {
        call.fail(Rtc360_Error_InvalidHandle);
        return nullptr;
    }
    if (!wf->manifest) {
        call.fail(Rtc360_Error_NotMounted);
        return nullptr;
    }
    return wf;
}

namespace {

// Common path of resolve_job and resolve_setup. The order of the checks decides which error wins:
// an earlier failure, the workflow handle, the mount, a null uuid, an unknown uuid, and last the
// manifest's fault. The target may be partly filled on false, so callers use it only on true.
bool resolve(Call& call, Rtc360_Handle workflow, const Rtc360_Uuid* uuid, bool setup, Target& target)
{
    if (call.failed())
        return false;
    target.workflow = mounted_workflow(call, workflow);
    if (!target.workflow)
        return false;
    if (!uuid)
        return call.fail(Rtc360_Error_InvalidArgument, false);
    const bool found = setup ? target.workflow->find_setup(*uuid, target.scope)
                             : target.workflow->find_job(*uuid, target.scope);
    if (!found)
        return call.fail(Rtc360_Error_UnknownUuid, false);
    // Asked last because it needs the scope that the lookup has just filled in. Zero means no
    // fault; any other code becomes the call's error.
    if (const int32_t code = target.workflow->fault(call, target.scope))
        return call.fail(code, false);
    return true;
}

} // namespace

bool resolve_job(Call& call, Rtc360_Handle workflow, const Rtc360_Uuid* job, Target& target)
{
    return resolve(call, workflow, job, false, target);
}

// Also the entry check of the scan and image calls, so a change to its errors shows there as well
// as in the setup queries.
bool resolve_setup(Call& call, Rtc360_Handle workflow, const Rtc360_Uuid* setup, Target& target)
{
    return resolve(call, workflow, setup, true, target);
}

} // namespace detail

namespace {

// Built on the first call and then shared by all workflows. It is const, and the language makes
// the initialisation of a local static thread-safe, so no lock is needed.
std::shared_ptr<const Scene::Site> shared_site()
{
    static const std::shared_ptr<const Scene::Site> site = std::make_shared<Scene::Site>(Scene::Site::room());
    return site;
}

Rtc360_Handle new_string(const std::string& text)
{
    auto s = std::make_shared<StringObject>();
    s->text = text;
    return add_handle(Kind::String, s);
}

// A query about a setup: `answer` gets the setup and the call (to report a missing value).
template <class T, class F>
T setup_query(const char* name, Rtc360_Handle workflow, const Rtc360_Uuid* uuid, F answer)
{
    Call call(name);
    Target t;
    // T{} is only a filler here; the error on the call is what marks the failure.
    if (!resolve_setup(call, workflow, uuid, t))
        return T{};
    // `t` shares ownership of the workflow until the answer is complete. Answers return values and
    // not references into the setup, as `t` is gone after this line.
    return answer(*t.scope.setup, call);
}

template <class T> T optional_value(Call& call, const std::optional<T>& value)
{
    // The T{} of a missing value can look like a real one, so only the NotAvailable error tells
    // them apart.
    return value ? *value : call.fail(Rtc360_Error_NotAvailable, T{});
}

std::string mount_summary(const std::string& folder, const Manifest& m)
{
    size_t setups = 0;
    // Adds up the setups of all jobs: two jobs with 2 and 3 setups are logged as "2 jobs, 5
    // setups".
    for (const ManifestJob& job : m.jobs)
        setups += job.setups.size();
    std::ostringstream s;
    s << "Mounted \"" << folder << "\": " << m.jobs.size() << " jobs, " << setups << " setups";
    return s.str();
}

} // namespace

Rtc360_Handle Rtc360_ImportWorkflow_New(Rtc360_Handle api, Rtc360_Handle policy)
{
    Call call("Rtc360_ImportWorkflow_New");
    if (call.failed())
        return 0;
    auto a = find<ApiObject>(api, Kind::Api);
    // The policy only has to exist at this moment. It is not kept in the workflow, so releasing it
    // later has no effect on the workflow.
    if (!a || !find<PolicyObject>(policy, Kind::Policy))
        return call.fail(Rtc360_Error_InvalidHandle, Rtc360_Handle(0));
    auto wf = std::make_shared<WorkflowObject>();
    // Shared ownership: the API object stays alive for logging and its thread pool even after its
    // handle has been released.
    wf->api = a;
    wf->site = shared_site();
    return add_handle(Kind::Workflow, wf);
}

void Rtc360_ImportWorkflow_Release(Rtc360_Handle workflow)
{
    Call call("Rtc360_ImportWorkflow_Release");
    const auto wf = find<WorkflowObject>(workflow, Kind::Workflow);
    if (!wf) {
        if (!call.failed())
            call.fail(Rtc360_Error_InvalidHandle);
        return;
    }
    // The manifest's fault is asked only if there is a mount and no earlier failure, and it only
    // reports: the handle is removed below in either case.
    if (!call.failed() && wf->manifest)
        if (const int32_t code = wf->fault(call, Scope{}))
            call.fail(code);
    // Drops the table's reference only. Enumerators, circles and images hold the workflow
    // themselves and keep it alive until they are gone.
    remove_handle(workflow, Kind::Workflow);
}

void Rtc360_ImportWorkflow_AttachMount(Rtc360_Handle workflow, Rtc360_Handle folder)
{
    Call call("Rtc360_ImportWorkflow_AttachMount");
    if (call.failed())
        return;
    const auto wf = find<WorkflowObject>(workflow, Kind::Workflow);
    const auto path = find<StringObject>(folder, Kind::String);
    if (!wf || !path)
        return call.fail(Rtc360_Error_InvalidHandle);
    // A workflow takes one mount in its life. A second attempt fails with InvalidArgument and
    // leaves the first in place.
    if (wf->manifest) {
        wf->api->log(true, "Mount failed: the workflow already has a mount");
        return call.fail(Rtc360_Error_InvalidArgument);
    }
    // Read into a separate object, so a folder that cannot be read leaves the workflow unmounted
    // and open to another attempt.
    auto manifest = std::make_shared<Manifest>();
    std::string error;
    if (!read_manifest_folder(path->text, *manifest, error)) {
        wf->api->log(true, "Mount failed: " + error);
        return call.fail(Rtc360_Error_MountFailed);
    }
    // Has to be attached before the fault is asked for, since the fault comes from the manifest.
    wf->manifest = manifest;
    // The manifest's own fault for the mount applies once it has been read.
    if (const int32_t code = wf->fault(call, Scope{})) {
        // Takes the mount back, so that a call reported as failed does not leave a workflow that
        // answers queries.
        wf->manifest = nullptr;
        return call.fail(code);
    }
    wf->api->log(false, mount_summary(path->text, *manifest));
}

bool Rtc360_ImportWorkflow_IsHardwareAccelerationSupported(Rtc360_Handle workflow)
{
    Call call("Rtc360_ImportWorkflow_IsHardwareAccelerationSupported");
    // After an injected fault the lookup is skipped, as mounted_workflow could replace that error
    // with its own. Null therefore covers both cases, with the error already on the call.
    const auto wf = call.failed() ? nullptr : mounted_workflow(call, workflow);
    if (!wf)
        return false;
    // An empty scope names no job or setup, so this asks for a fault of the call at the level of
    // the whole workflow.
    if (const int32_t code = wf->fault(call, Scope{}))
        return call.fail(code, false);
    return wf->manifest->hardwareAcceleration;
}

void Rtc360_ImportWorkflow_SetHardwareAcceleration(Rtc360_Handle workflow, bool enabled)
{
    Call call("Rtc360_ImportWorkflow_SetHardwareAcceleration");
    const auto wf = call.failed() ? nullptr : mounted_workflow(call, workflow);
    if (!wf)
        return;
    if (const int32_t code = wf->fault(call, Scope{}))
        return call.fail(code);
    // Only switching on depends on the manifest; switching off is accepted whether or not
    // acceleration is supported.
    if (enabled && !wf->manifest->hardwareAcceleration)
        return call.fail(Rtc360_Error_NotAvailable);
    wf->hardware = enabled;
}

Rtc360_Handle Rtc360_ImportWorkflow_GetAllJobs(Rtc360_Handle workflow)
{
    Call call("Rtc360_ImportWorkflow_GetAllJobs");
    const auto wf = call.failed() ? nullptr : mounted_workflow(call, workflow);
    if (!wf)
        return 0;
    if (const int32_t code = wf->fault(call, Scope{}))
        return call.fail(code, Rtc360_Handle(0));
    // The uuids are listed now, in the manifest's order. Without jobs the result is still a valid
    // enumerator, whose first MoveNext returns false.
    auto e = std::make_shared<UuidEnumeratorObject>();
    e->workflow = wf;
    for (const ManifestJob& job : wf->manifest->jobs)
        e->items.push_back(job.uuid);
    return add_handle(Kind::UuidEnumerator, e);
}

Rtc360_Handle Rtc360_ImportWorkflow_GetJobName(Rtc360_Handle workflow, const Rtc360_Uuid* job)
{
    Call call("Rtc360_ImportWorkflow_GetJobName");
    Target t;
    // Zero means failure, while a job with an empty name still gives a string handle. The caller
    // releases the string.
    return resolve_job(call, workflow, job, t) ? new_string(t.scope.job->name) : 0;
}

Rtc360_Handle Rtc360_ImportWorkflow_GetSetups(Rtc360_Handle workflow, const Rtc360_Uuid* job)
{
    Call call("Rtc360_ImportWorkflow_GetSetups");
    Target t;
    if (!resolve_job(call, workflow, job, t))
        return 0;
    auto e = std::make_shared<UuidEnumeratorObject>();
    e->workflow = t.workflow;
    // Keeps the job's scope with the enumerator; the list of all jobs has none to keep and leaves
    // it at its default.
    e->scope = t.scope;
    for (const ManifestSetup& s : t.scope.job->setups)
        e->items.push_back(s.uuid);
    return add_handle(Kind::UuidEnumerator, e);
}

Rtc360_Handle Rtc360_ImportWorkflow_GetSetupName(Rtc360_Handle workflow, const Rtc360_Uuid* setup)
{
    return setup_query<Rtc360_Handle>("Rtc360_ImportWorkflow_GetSetupName", workflow, setup,
                                      [](const ManifestSetup& s, Call&) { return new_string(s.name); });
}

// Uses the same test as GetImages, so where this is false GetImages fails with NotAvailable. False
// is also what an unresolved setup gives, but then with an error set.
bool Rtc360_ImportWorkflow_HasImages(Rtc360_Handle workflow, const Rtc360_Uuid* setup)
{
    return setup_query<bool>("Rtc360_ImportWorkflow_HasImages", workflow, setup,
                             [](const ManifestSetup& s, Call&) { return s.has_images(); });
}

uint64_t Rtc360_ImportWorkflow_GetSetupCreationTime(Rtc360_Handle workflow, const Rtc360_Uuid* setup)
{
    return setup_query<uint64_t>("Rtc360_ImportWorkflow_GetSetupCreationTime", workflow, setup,
                                 [](const ManifestSetup& s, Call&) { return s.creationTime; });
}

uint32_t Rtc360_ImportWorkflow_GetScanResolution(Rtc360_Handle workflow, const Rtc360_Uuid* setup)
{
    return setup_query<uint32_t>("Rtc360_ImportWorkflow_GetScanResolution", workflow, setup,
                                 [](const ManifestSetup& s, Call&) { return s.scanResolution; });
}

Rtc360_Matrix4x4 Rtc360_ImportWorkflow_GetTiltMatrix(Rtc360_Handle workflow, const Rtc360_Uuid* setup)
{
    return setup_query<Rtc360_Matrix4x4>(
        "Rtc360_ImportWorkflow_GetTiltMatrix", workflow, setup, [](const ManifestSetup& s, Call& call) {
            // Converted only when present. A missing tilt gives a default matrix with
            // NotAvailable, which must not be taken for an identity or a level instrument.
            return s.tilt ? to_record(*s.tilt) : call.fail(Rtc360_Error_NotAvailable, Rtc360_Matrix4x4{});
        });
}

// A missing altitude and one of exactly 0 m both return 0.0; only the first sets NotAvailable.
double Rtc360_ImportWorkflow_GetAltitudeInMeters(Rtc360_Handle workflow, const Rtc360_Uuid* setup)
{
    return setup_query<double>(
        "Rtc360_ImportWorkflow_GetAltitudeInMeters", workflow, setup,
        [](const ManifestSetup& s, Call& call) { return optional_value(call, s.altitude); });
}

Rtc360_GnssMetadata Rtc360_ImportWorkflow_GetGnssMetadata(Rtc360_Handle workflow, const Rtc360_Uuid* setup)
{
    return setup_query<Rtc360_GnssMetadata>(
        "Rtc360_ImportWorkflow_GetGnssMetadata", workflow, setup,
        [](const ManifestSetup& s, Call& call) { return optional_value(call, s.gnss); });
}

Rtc360_CompassMeasurement Rtc360_ImportWorkflow_GetCompassMeasurement(Rtc360_Handle workflow,
                                                                      const Rtc360_Uuid* setup)
{
    return setup_query<Rtc360_CompassMeasurement>(
        "Rtc360_ImportWorkflow_GetCompassMeasurement", workflow, setup,
        [](const ManifestSetup& s, Call& call) { return optional_value(call, s.compass); });
}

Rtc360_Matrix4x4 Rtc360_ImportWorkflow_GetSetupPose(Rtc360_Handle workflow, const Rtc360_Uuid* setup)
{
    return setup_query<Rtc360_Matrix4x4>(
        "Rtc360_ImportWorkflow_GetSetupPose", workflow, setup, [](const ManifestSetup& s, Call& call) {
            // A setup without a pose is reported as such and not placed at the origin.
            // optional_value does not fit here, because the stored pose must first be converted to
            // the API's record.
            return s.pose ? to_record(*s.pose) : call.fail(Rtc360_Error_NotAvailable, Rtc360_Matrix4x4{});
        });
}

// The raster, like the scan window, is a plain field of the setup and not an optional one, so
// NotAvailable is not reported for a missing value.
Rtc360_ScanRaster Rtc360_ImportWorkflow_GetScanRaster(Rtc360_Handle workflow, const Rtc360_Uuid* setup)
{
    return setup_query<Rtc360_ScanRaster>("Rtc360_ImportWorkflow_GetScanRaster", workflow, setup,
                                          [](const ManifestSetup& s, Call&) { return s.raster; });
}

Rtc360_ScanWindow Rtc360_ImportWorkflow_GetScanWindow(Rtc360_Handle workflow, const Rtc360_Uuid* setup)
{
    return setup_query<Rtc360_ScanWindow>("Rtc360_ImportWorkflow_GetScanWindow", workflow, setup,
                                          [](const ManifestSetup& s, Call&) { return s.window; });
}

// Information only: GetImages does not fall back on it. The caller has to pass a white point
// there, and null is refused.
Rtc360_WhitePointInformation Rtc360_ImportWorkflow_GetSetupWhitePointInformation(Rtc360_Handle workflow,
                                                                                 const Rtc360_Uuid* setup)
{
    return setup_query<Rtc360_WhitePointInformation>(
        "Rtc360_ImportWorkflow_GetSetupWhitePointInformation", workflow, setup,
        [](const ManifestSetup& s, Call&) { return s.whitePoint; });
}

} // namespace Rtc360
} // namespace Noxa
