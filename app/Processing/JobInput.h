#pragma once
// What a background job starts from, built on the GUI thread before the job's thread starts, and
// what a computing job hands back. Nothing a job reads is shared with data the GUI thread changes
// while it runs: paths, ids, names and poses are copies, clouds are shared pointers to data that
// stays unchanged during the job. A job writes its own files freely; it changes the project only
// through the ProjectBroker.

#include "base/Selection/SelectionOpsList.h"
#include "scan/Project/ScanProjectData.h"

#include <QString>
#include <QStringList>

#include <Eigen/Core>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Noxa {

struct RegCloud;
struct RegistrationParameters;
struct RegCorrespondence;

// The result and error codes of the worker's result(int) and error(int).
namespace WorkerCode {
enum : int {
    ImportDone = 0,         // result
    ImportFailed = 1,       // error
    ExportDone = 2,         // result
    ExportFailed = 3,       // error
    RegistrationDone = 4,   // result
    NoMoveableScans = 5,    // error: registration of scans has nothing to move or nothing fixed
    NoMoveableGroups = 6,   // error: registration of groups has nothing to move or nothing fixed
    GroupNotLoaded = 7,     // error: a scan of a moving group has no loaded cloud
    OptimisationFailed = 8, // error: the scans do not overlap enough, or the run was stopped
};
} // namespace WorkerCode

// A stop request shared between the GUI thread and a job: copies share one flag. The job checks
// it between scans and between solver passes and then ends with its failure code.
class JobStop
{
public:
    JobStop() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}
    void request() const { m_flag->store(true); }
    bool requested() const { return m_flag->load(); }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

// The one way a job changes the project. The application's broker lives on the GUI thread; a job
// reaches it through a blocking queued call, so the GUI thread does the change while the job waits.
class ProjectBroker
{
public:
    struct Reply
    {
        int id = -1;        // index of the new scan position; -1 when it was not added
        bool saved = false; // no save failed: the project was saved with it, or its save is due later
    };
    virtual ~ProjectBroker() = default;
    // Appends a scan position whose files are written already, with the cameras its images name
    // (by index into `cameras`; one equal to a camera of the project within 1e-8 is shared, not
    // appended again), then saves the project. A broker may put the save off while positions
    // arrive faster than a save of the whole project is worth; flush() writes what is put off.
    virtual Reply appendScanPosition(ScanProjectData::ScanPosPtr position,
                                     std::vector<ScanProjectData::CameraPtr> cameras) = 0;
    // Saves the project when a save was put off; false when that save failed. Every job that
    // appended calls it before it ends.
    virtual bool flush() { return true; }
};

// Shared by every job input.
struct JobCommon
{
    JobStop stop;
    ProjectBroker* broker = nullptr; // null for jobs that do not change the project
    std::string data_directory;      // absolute; the project's own files lie below it
};

// Text and E57 imports: the chosen files, sorted by name.
struct ImportFilesJob : JobCommon
{
    QStringList files;
};

// The records the scanner import panels make for their jobs (the BLK360 one is defined with its
// client in scan/Scanner/BLK/ImportTasksBLK.h, the RTC360 one with the RTC360 client in
// scan/Scanner/RTC/ImportTasksRTC.h).
struct ImportTasksBLK;
struct ImportTasksRTC;
using ImportTasksBLKPtr = std::shared_ptr<ImportTasksBLK>;
using ImportTasksRTCPtr = std::shared_ptr<ImportTasksRTC>;

// Copies of the record's cameras, so that a scanner import shares nothing the GUI thread may change.
std::vector<ScanProjectData::CameraPtr> camera_copies(const ScanProjectData& record);

struct ImportBlkJob : JobCommon
{
    ImportTasksBLKPtr tasks;
    // Copies of the project's cameras when the job was made (camera_copies): new images share an
    // equal one. Each position reaches the broker with only the cameras its images name.
    std::vector<ScanProjectData::CameraPtr> cameras;
};

struct ImportRtcJob : JobCommon
{
    ImportTasksRTCPtr tasks;
    // Copies of the project's cameras when the job was made (camera_copies): new images share an
    // equal one. Each position reaches the broker with only the cameras its images name.
    std::vector<ScanProjectData::CameraPtr> cameras;
};

// One scan position to export, as the GUI thread saw it when the job was made
// (make_export_position fills it from the record).
struct ExportPosition
{
    int id = -1;
    std::string name; // display name; file names are made from a sanitised copy
    std::string hash;
    Eigen::Matrix4d sop = Eigen::Matrix4d::Identity();
    // The range-data file of the position's first "RangeData" scan; empty when it has none.
    std::string range_data_file;
    // The position's point-cloud file, exported when there is no usable range data.
    std::string point_cloud_file;
    // A copy of the user's cleanup steps of the position's scan; the points they select are left out.
    SelectionOpsList user_edits;
};

// E57 export: a folder; ReCap export: the project file to write.
struct ExportJob : JobCommon
{
    QString target;
    std::vector<ExportPosition> positions;
};

// The export view of scan position `id` of the record, with a copy of the scan's user edits.
ExportPosition make_export_position(const ScanProjectData& record, int id,
                                    const SelectionOpsList& user_edits);
// The names of the job's positions from index `from` on, separated by ", " (a position without a
// name by its default name): what an export that stopped there did not write.
std::string export_position_names(const ExportJob& job, size_t from);

// One scan of the scan list as a registration sees it. The GUI thread lists every scan, in
// scan-list order, hidden ones and ones without a loaded cloud included.
struct RegistrationScan
{
    int id = -1;
    std::string name;
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity(); // the scan's current pose
    bool shown = false;                                 // its "Show" mark
    bool moveable = false;                              // its "Move" mark
    // The scan's registration view; null when its cloud is not loaded. While the job runs it
    // belongs to the job: the job copies the pose into it, prepares it and the engine moves it.
    // Prepared state (samples, grids, k-d tree) stays in it for the next run.
    std::shared_ptr<RegCloud> reg_cloud;
    bool needs_preparation = true; // the scan's mark that its registration data are outdated
};

// One item of the scan and group tree with its "Move" check state, copied for a registration
// of groups. The job reads the shown and moveable marks from the scans, not from here.
struct RegistrationTreeItem
{
    enum class Check { Unchecked, PartlyChecked, Checked };
    bool is_group = false;
    std::string text;              // column 0
    Check move = Check::Unchecked; // column 2, "Move"
    int scan_id = -1;              // scan items
    std::vector<RegistrationTreeItem> children;
};

// What a registration computed; the GUI thread applies it on result(4): it stores an undo state,
// sets the poses and replaces every scan's correspondences.
struct RegistrationResult
{
    std::vector<std::pair<int, Eigen::Matrix4d>> poses; // scan id, new pose
    // One entry per scan of the input, in its order: the final correspondences of the scan; null
    // (it keeps none) for a scan that took no part and for the fixed scans, whose points were
    // only partners.
    std::vector<std::pair<int, std::shared_ptr<std::vector<RegCorrespondence>>>> correspondences;
    // Scans whose registration cloud the job prepared: the GUI thread clears their outdated mark,
    // whatever the outcome of the job.
    std::vector<int> prepared;
};

struct RegistrationJob : JobCommon
{
    RegistrationJob();
    std::shared_ptr<RegistrationParameters> parameters;
    std::vector<RegistrationScan> scans;
    RegistrationTreeItem tree; // the root group item of the scan and group tree (groups only)
    // filled by the job; poses and correspondences only on success
    std::shared_ptr<RegistrationResult> output = std::make_shared<RegistrationResult>();
};

} // namespace Noxa
