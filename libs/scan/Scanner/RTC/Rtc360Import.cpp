// The RTC360 client's failure checks and helpers (their log lines carry this file's name), and the
// listing of a project's jobs and setups.

#include "scan/Scanner/RTC/Rtc360Import.h"

#include "platform/log/Log.h"
#include "platform/rtc360/Rtc360Api.h"
#include "scan/Scanner/RTC/Rtc360Calls.h"
#include "scan/Scanner/RTC/Rtc360Session.h"

#include <QFileInfo>

#include <cstring>
#include <iostream>
#include <stdexcept>

namespace Noxa {

using namespace Rtc360;

namespace Rtc360Calls {

// The exception carries only the step; the numeric code goes to the log line alone. `step` must
// not be null, since it is formatted with %s.
void check_step(const char* step)
{
    const int32_t code = Rtc360_Api_GetLastError();
    if (code == 0)
        return;
    NOXA_LOG_F(ERROR, "RTC360 Api error: %s (%d)", step, int(code));
    throw Rtc360Exception(step);
}

// Does not throw, so it also suits places that must go on after a failure; 0 means there was none.
int32_t report_code()
{
    const int32_t code = Rtc360_Api_GetLastError();
    if (code != 0)
        NOXA_LOG_F(ERROR, "RTC360 Api error: %d", int(code));
    return code;
}

// Works on the library's last error, not on a returned value, so it belongs directly after the
// call it is meant for.
void check_code()
{
    if (const int32_t code = report_code())
        throw Rtc360Exception(code);
}

std::string take_string(Rtc360_Handle string)
{
    if (!string)
        return std::string();
    // The text is copied before the release, as the data belongs to the string handle. The handle
    // is released also when its data is null.
    const char* data = Rtc360_Utf8String_Data(string);
    std::string text = data ? data : "";
    Rtc360_Utf8String_Release(string);
    return text;
}

std::string uuid_text(const Rtc360_Uuid& uuid)
{
    return take_string(Rtc360_Uuid_ToString(&uuid));
}

Rtc360_Uuid to_uuid(const std::vector<uint8_t>& bytes)
{
    Rtc360_Uuid uuid{};
    // The length is checked first because memcpy reads the full uuid size whatever the vector
    // holds.
    if (bytes.size() != sizeof(uuid.bytes))
        throw std::invalid_argument("RTC360 uuid of " + std::to_string(bytes.size()) + " bytes");
    std::memcpy(uuid.bytes, bytes.data(), sizeof(uuid.bytes));
    return uuid;
}

std::vector<uint8_t> from_uuid(const Rtc360_Uuid& uuid)
{
    return std::vector<uint8_t>(uuid.bytes, uuid.bytes + sizeof(uuid.bytes));
}

// The returned pointers refer into `project`, which must outlive the result and keep its job and
// setup lists unchanged meanwhile. A stored uuid of the wrong length makes to_uuid throw
// std::invalid_argument.
SetupRef find_setup(const Rtc360Import::Project& project, int job, int setup)
{
    // The job index is tested before the setup index, because the setup test already reads
    // jobs[job]; short-circuiting keeps that read in range.
    if (job < 0 || size_t(job) >= project.jobs.size() || setup < 0 ||
        size_t(setup) >= project.jobs[size_t(job)].setups.size())
        throw std::out_of_range("No setup " + std::to_string(setup) + " of job " + std::to_string(job) +
                                " in the RTC360 project");
    SetupRef ref;
    ref.job = &project.jobs[size_t(job)];
    ref.setup = &ref.job->setups[size_t(setup)];
    ref.job_uuid = to_uuid(ref.job->uuid);
    ref.setup_uuid = to_uuid(ref.setup->uuid);
    return ref;
}

bool enable_hardware_acceleration(Rtc360_Handle workflow)
{
    if (!Rtc360_ImportWorkflow_IsHardwareAccelerationSupported(workflow))
        return false;
    Rtc360_ImportWorkflow_SetHardwareAcceleration(workflow, true);
    return true;
}

} // namespace Rtc360Calls

namespace {

using namespace Rtc360Calls;

// Appends the setups of one job; counts them in `count`.
void read_setups(Rtc360_Handle workflow, const Rtc360_Uuid& job_uuid, Rtc360Import::Job& job, uint64_t& count)
{
    ScopedHandle setups(Rtc360_ImportWorkflow_GetSetups(workflow, &job_uuid), Rtc360_UuidEnumerator_Release);
    while (Rtc360_UuidEnumerator_MoveNext(setups.get())) {
        const Rtc360_Uuid* current = Rtc360_UuidEnumerator_Current(setups.get());
        // Checked before the pointer is dereferenced. The uuid is then copied, so the queries
        // below do not depend on the enumerator's storage.
        check_code();
        const Rtc360_Uuid uuid = *current;
        Rtc360Import::Setup setup;
        setup.uuid = from_uuid(uuid);
        setup.hasImages = Rtc360_ImportWorkflow_HasImages(workflow, &uuid);
        setup.creationTime = Rtc360_ImportWorkflow_GetSetupCreationTime(workflow, &uuid);
        setup.scanResolution = Rtc360_ImportWorkflow_GetScanResolution(workflow, &uuid);
        setup.name = take_string(Rtc360_ImportWorkflow_GetSetupName(workflow, &uuid));
        std::cout << "Setup: " << uuid_text(uuid) << std::endl;
        job.setups.push_back(setup);
        ++count;
    }
}

} // namespace

bool Rtc360Import::readProject(const std::string& projectDir, Project& project)
{
    // Emptied before the path is tested, so a false return does not leave the jobs of an earlier
    // project behind.
    project.dir.clear();
    project.jobs.clear();
    const QFileInfo info(QString::fromStdString(projectDir));
    if (projectDir.empty() || !info.exists())
        return false;
    // Stored as an absolute path because later sessions mount it, perhaps after the working
    // directory has changed.
    project.dir = info.absoluteFilePath().toStdString();

    Rtc360Session session(project.dir);
    const Rtc360_Handle workflow = session.workflow();
    // Owned before the error is checked, so the handle is released if check_step throws.
    ScopedHandle jobs(Rtc360_ImportWorkflow_GetAllJobs(workflow), Rtc360_UuidEnumerator_Release);
    check_step("jobIdEnumeratorHandle failed.");
    if (enable_hardware_acceleration(workflow))
        NOXA_LOG_F(INFO, "RTC360 API: hardware acceleration (enabled)");
    else
        NOXA_LOG_F(INFO, "RTC360 API: hardware acceleration (disabled)");

    // Runs on across the jobs and serves the closing log line.
    uint64_t setups = 0;
    while (Rtc360_UuidEnumerator_MoveNext(jobs.get())) {
        const Rtc360_Uuid* current = Rtc360_UuidEnumerator_Current(jobs.get());
        check_code();
        const Rtc360_Uuid uuid = *current;
        Job job;
        job.uuid = from_uuid(uuid);
        job.name = take_string(Rtc360_ImportWorkflow_GetJobName(workflow, &uuid));
        std::cout << "Job: " << uuid_text(uuid) << std::endl;
        read_setups(workflow, uuid, job, setups);
        project.jobs.push_back(job);
    }
    // Goes before the workflow is stopped, and by hand so that check_code can still throw for a
    // failed release. The destructor then finds a null handle and does nothing.
    jobs.release();
    check_code();

    session.stopWorkflow();
    NOXA_LOG_F(INFO, "RTC360 API: read project with %llu setups", static_cast<unsigned long long>(setups));
    std::cout << "done" << std::endl;
    session.close();
    return true;
}

} // namespace Noxa
