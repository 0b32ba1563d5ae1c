// The fine registrations. They compute only: the optimised poses and the correspondences go into
// the job's output, which the GUI thread applies on result(4). A stop request is honoured between
// prepared scans and between solver passes.

#include "app/Processing/RegistrationTree.h"
#include "app/Processing/Worker.h"
#include "base/Utils/MatrixUtilsEigen.h"
#include "base/Utils/ProgressBase.h"
#include "platform/log/Log.h"
#include "registration/PointCloudReg.h"

#include <Eigen/LU>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <map>

namespace Noxa {

namespace {

// One run of the engine on the groups a job built.
class RegistrationRun
{
public:
    enum class Outcome { Done, NothingToMove, Failed, Stopped };

    // Keeps references to the job and the frame, and pointers into job.scans, so both must outlive
    // the run and the scan list must not change meanwhile. If two scans share an id, the later one
    // wins in the map.
    RegistrationRun(const RegistrationJob& job, JobFrame& frame)
        : m_job(job), m_frame(frame), m_groups(std::make_shared<RegGroupVector>())
    {
        for (const RegistrationScan& s : job.scans)
            m_by_id[s.id] = &s;
    }

    const RegistrationScan* scan(int id) const
    {
        const auto it = m_by_id.find(id);
        return it == m_by_id.end() ? nullptr : it->second;
    }

    // Puts the scan's cloud, at the scan's current pose, into the group.
    void add(RegGroup& group, const RegistrationScan& s)
    {
        // s.pose stays as the starting pose while the run changes only the cloud's pose;
        // fineRegGroups needs both to work out how far a group moved.
        s.reg_cloud->pose = s.pose;
        group.clouds.push_back(s.reg_cloud);
        // Add a scan once only: prepare() hands each entry to one thread, so a second entry would
        // let two threads work on the same cloud.
        m_participants.push_back(&s);
    }
    bool participates(int id) const
    {
        for (const RegistrationScan* s : m_participants)
            if (s->id == id)
                return true;
        return false;
    }
    size_t participant_count() const { return m_participants.size(); }
    RegGroupVector& groups() { return *m_groups; }

    // Call it after the groups are filled and their fixed flags set, since the free variables are
    // determined at its start.
    Outcome run(bool free_first_only);
    // One entry per scan of the job: its final correspondences, none for a scan that took no part.
    void hand_over_correspondences() const;

private:
    bool prepare();

    // The maps and lists below point into this job's scans and own none of them.
    const RegistrationJob& m_job;
    JobFrame& m_frame;
    std::shared_ptr<RegGroupVector> m_groups;
    std::map<int, const RegistrationScan*> m_by_id;
    std::vector<const RegistrationScan*> m_participants;
    std::unique_ptr<PointCloudReg> m_engine;
};

RegistrationRun::Outcome RegistrationRun::run(bool free_first_only)
{
    m_engine = std::make_unique<PointCloudReg>(*m_job.parameters, m_groups, true, &m_frame.progress());
    // checked before the clouds are prepared: a run with nothing to move costs nothing
    if (!m_engine->update_free_variables())
        return Outcome::NothingToMove;
    if (!prepare())
        return Outcome::Stopped;
    m_engine->stop_requested = [this] { return m_frame.stopRequested(); };
    // A false result can mean a stop or a real failure, so the stop request is asked again to tell
    // them apart.
    if (!m_engine->align(false, 10, free_first_only, std::string()))
        return m_frame.stopRequested() ? Outcome::Stopped : Outcome::Failed;
    return Outcome::Done;
}

// Prepares the participating clouds in parallel: the ones marked outdated (or never prepared) get
// their samples, grid and k-d tree; every one gets a k-d tree. False when a stop was requested.
bool RegistrationRun::prepare()
{
    const int64_t n = int64_t(m_participants.size());
    // The updates count from 0, so the last of n clouds reports n - 1: four clouds give 0, 1, 2, 3
    // of 3. Without the test, n = 0 would wrap round to a huge total.
    m_frame.restart(n > 0 ? uint64_t(n - 1) : 0);
    ProgressBase& progress = m_frame.progress();
    const RegistrationParameters& params = *m_job.parameters;
    // One byte per cloud, not vector<bool>, whose packed bits would make threads writing
    // neighbouring entries race.
    std::vector<unsigned char> prepared(size_t(n), 0);
    std::atomic<bool> stopped{false};
    uint64_t counter = 0;
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t k = 0; k < n; ++k) {
        // An OpenMP loop cannot be left with break, so after a stop the remaining iterations run
        // through without work.
        if (stopped.load() || m_frame.stopRequested()) {
            stopped = true;
            continue;
        }
#pragma omp critical(registration_preparation_progress)
        // The increment shares the critical section with the update, so the plain counter is not
        // raced on and the values arrive in rising order.
        progress.update(counter++);
        const RegistrationScan& s = *m_participants[size_t(k)];
        RegCloud& cloud = *s.reg_cloud;
        if (s.needs_preparation || cloud.probing_samples.empty()) {
            cloud.prepare(params);
            prepared[size_t(k)] = 1;
        }
        // Tested apart from the preparation above, so a cloud that was already prepared but lacks
        // its tree still gets one.
        if (cloud.data && !cloud.data->has_kdtree())
            cloud.data->build_kdtree(10);
    }
    // Gathered after the parallel loop because push_back on a shared vector is not thread-safe. It
    // also runs after a stop, so clouds finished before it are still reported as prepared.
    for (int64_t k = 0; k < n; ++k)
        if (prepared[size_t(k)])
            m_job.output->prepared.push_back(m_participants[size_t(k)]->id);
    return !stopped.load();
}

// Needs the engine that run() creates, so call it only after a run that ended as Done.
void RegistrationRun::hand_over_correspondences() const
{
    // The lists are indexed by the cloud's id, not the scan's id. Clouds 0 and 3 give four slots,
    // with 1 and 2 belonging to no participant; without participants, -1 gives an empty vector.
    int32_t max_id = -1;
    for (const RegistrationScan* s : m_participants)
        max_id = std::max(max_id, s->reg_cloud->id);
    std::vector<std::shared_ptr<CorrespondenceList>> lists(size_t(max_id + 1));
    if (!lists.empty() && !m_engine->collect_correspondences(lists))
        NOXA_LOG_F(WARNING, "Correspondences of the registration could not be collected");
    auto& out = m_job.output->correspondences;
    out.clear();
    for (const RegistrationScan& s : m_job.scans) {
        std::shared_ptr<CorrespondenceList> list;
        // A negative cloud id turns into a huge size_t and fails the bound test, leaving the scan
        // with a null list.
        if (s.reg_cloud && participates(s.id) && size_t(s.reg_cloud->id) < lists.size())
            list = lists[size_t(s.reg_cloud->id)];
        out.emplace_back(s.id, list);
    }
}

// The end of a job whose run was not done, with its log line.
JobOutcome unfinished(RegistrationRun::Outcome outcome, JobFrame& frame, const char* nothing_message,
                      int nothing_code, const char* kind)
{
    if (outcome == RegistrationRun::Outcome::Stopped)
        return frame.stopped();
    if (outcome == RegistrationRun::Outcome::NothingToMove) {
        NOXA_LOG_F(ERROR, "%s", nothing_message);
        return JobOutcome::failed(nothing_code);
    }
    NOXA_LOG_F(ERROR, "Error performing point to cloud reg (%s). Have scans sufficient overlap?", kind);
    return JobOutcome::failed(WorkerCode::OptimisationFailed);
}

} // namespace

// Gives each shown scan that has a cloud a group of its own, so every moveable scan is solved for
// its own pose against the others.
JobOutcome Worker::fineRegScans(const RegistrationJob& job, JobFrame& frame)
{
    RegistrationRun run(job, frame);
    std::vector<std::pair<const RegistrationScan*, RegGroup*>> moveable;
    std::cout << "Shown: ";
    for (const RegistrationScan& s : job.scans) {
        if (!s.reg_cloud || !s.shown)
            continue;
        auto group = std::make_shared<RegGroup>();
        run.add(*group, s);
        if (s.moveable) {
            group->fixed = false;
            moveable.emplace_back(&s, group.get());
        }
        run.groups().push_back(group);
        std::cout << s.name << " ";
    }
    std::cout << std::endl;
    // With nothing fixed, the whole set could drift together, so the first scan becomes the
    // reference. Three moveable scans leave two free; a single one leaves none, and the run has
    // nothing to move.
    if (!moveable.empty() && moveable.size() == run.participant_count()) {
        NOXA_LOG_F(WARNING, "Mark %s as not moveable to enable registration.",
                   moveable.front().first->name.c_str());
        moveable.front().second->fixed = true;
        // Dropping it here also keeps its pose out of the output and out of the count that decides
        // free_first_only.
        moveable.erase(moveable.begin());
    }

    const auto outcome = run.run(moveable.size() == 1);
    if (outcome != RegistrationRun::Outcome::Done) {
        char nothing[128];
        std::snprintf(nothing, sizeof(nothing),
                      "Could not perfrom registration (scans). shown: %d moveable: %d",
                      int(run.participant_count()), int(moveable.size()));
        return unfinished(outcome, frame, nothing, WorkerCode::NoMoveableScans, "scans");
    }
    for (const auto& m : moveable)
        job.output->poses.emplace_back(m.first->id, m.first->reg_cloud->pose);
    run.hand_over_correspondences();
    return JobOutcome::done(WorkerCode::RegistrationDone);
}

// Moves each group of the tree as one body: its shown scans share one RegGroup, and the remaining
// shown scans that are not moveable form a single fixed group.
JobOutcome Worker::fineRegGroups(const RegistrationJob& job, JobFrame& frame)
{
    RegistrationRun run(job, frame);
    const std::vector<MovingGroup> moving = collect_moving_groups(job.tree);
    for (const MovingGroup& m : moving) {
        auto group = std::make_shared<RegGroup>();
        group->fixed = false;
        group->own_frame = false;
        std::cout << "Group " << m.item->text << std::endl;
        for (int id : m.scan_ids) {
            const RegistrationScan* s = run.scan(id);
            std::cout << "\t" << (s ? s->name : std::string("?")) << std::endl;
            // Tested before the shown flag, so a hidden member without a cloud ends the job too.
            // The loops after the run rely on this when they dereference run.scan(id) unchecked.
            if (!s || !s->reg_cloud) {
                NOXA_LOG_F(
                    ERROR,
                    "Could not perfrom registration (groups). Needs all scans of a group to be loaded.");
                return JobOutcome::failed(WorkerCode::GroupNotLoaded);
            }
            if (s->shown)
                run.add(*group, *s);
        }
        // a group without a shown scan moves by the identity and gives the engine nothing to solve
        if (!group->clouds.empty())
            run.groups().push_back(group);
    }
    std::cout << "Group remaining fixed" << std::endl;
    auto fixed = std::make_shared<RegGroup>();
    fixed->own_frame = false;
    for (int id : tree_scan_ids(job.tree)) {
        const RegistrationScan* s = run.scan(id);
        // The participates() test keeps a scan already placed in a moving group, or listed twice
        // in the tree, from being added again.
        if (s && s->shown && !s->moveable && s->reg_cloud && !run.participates(id)) {
            run.add(*fixed, *s);
            std::cout << "\t" << s->name << std::endl;
        }
    }
    if (!fixed->clouds.empty())
        run.groups().push_back(fixed);

    const auto outcome = run.run(true);
    if (outcome != RegistrationRun::Outcome::Done)
        return unfinished(outcome, frame, "Could not perfrom registration (groups). No position fixed?",
                          WorkerCode::NoMoveableGroups, "groups");
    for (const MovingGroup& m : moving) {
        std::cout << "Group " << m.item->text << std::endl;
        // the group's transform, from its first scan that took part; hidden members follow it
        Eigen::Matrix4d T = Eigen::Matrix4d::Identity();
        for (int id : m.scan_ids)
            if (run.participates(id)) {
                const RegistrationScan& s = *run.scan(id);
                // The optimised pose is T * s.pose, so multiplying by the inverse of the starting
                // pose leaves T. For pure shifts, a scan going from x = 5 to x = 5.2 gives a T of
                // 0.2, which takes a hidden member from x = 9 to 9.2.
                T = s.reg_cloud->pose * s.pose.inverse();
                std::cout << "Group registration from " << s.name << ":" << std::endl;
                print_matrix(std::cout, T);
                std::cout << std::flush;
                break;
            }
        // Every member gets an entry, hidden or not; in a group where none took part, T is still
        // the identity and the poses come out unchanged.
        for (int id : m.scan_ids) {
            const RegistrationScan& s = *run.scan(id);
            const bool took_part = run.participates(id);
            std::cout << "\t"
                      << (took_part ? "Apply optimized transformation to " : "Apply group transformation to ")
                      << s.name << std::endl;
            // The explicit Matrix4d evaluates the product, so both branches of the conditional
            // yield a matrix instead of a matrix and an Eigen expression.
            job.output->poses.emplace_back(id, took_part ? s.reg_cloud->pose : Eigen::Matrix4d(T * s.pose));
        }
    }
    run.hand_over_correspondences();
    return JobOutcome::done(WorkerCode::RegistrationDone);
}

} // namespace Noxa
