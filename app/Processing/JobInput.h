#pragma once
// What a background job starts from, built on the GUI thread before the job's thread starts, and
// what a computing job hands back. Nothing a job reads is shared with data the GUI thread changes
// while it runs: paths, ids, names and poses are copies, clouds are shared pointers to data that
// stays unchanged during the job. A job writes its own files freely; it changes the project only
// through the ProjectBroker.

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

class SplatData;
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
        bool saved = false; // the project was saved with it
    };
    virtual ~ProjectBroker() = default;
    // Appends a scan position whose files are written already, with the cameras its images name
    // (by index into `cameras`), then saves the project.
    virtual Reply appendScanPosition(ScanProjectData::ScanPosPtr position,
                                     std::vector<ScanProjectData::CameraPtr> cameras) = 0;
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

// The records the scanner import panels make for their jobs (defined with the panels).
struct ImportTasksBLK;
struct ImportTasksRTC;
using ImportTasksBLKPtr = std::shared_ptr<ImportTasksBLK>;
using ImportTasksRTCPtr = std::shared_ptr<ImportTasksRTC>;

struct ImportBlkJob : JobCommon
{
    ImportTasksBLKPtr tasks;
};

struct ImportRtcJob : JobCommon
{
    ImportTasksRTCPtr tasks;
};

// One scan position to export, as the GUI thread saw it when the job was made.
struct ExportPosition
{
    int id = -1;
    std::string name; // display name; file names are made from a sanitised copy
    std::string hash;
    Eigen::Matrix4d sop = Eigen::Matrix4d::Identity();
    std::string point_file;
};

// E57 export: a folder; ReCap export: the project file to write.
struct ExportJob : JobCommon
{
    QString target;
    std::vector<ExportPosition> positions;
};

// One shown scan taking part in a registration.
struct RegistrationScan
{
    int id = -1;
    std::string name;
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    bool moveable = false;
    std::vector<std::string> group_path; // groups above the scan, outermost first
    std::shared_ptr<SplatData> cloud;    // null when the scan's cloud is not loaded
};

// What a registration computed; the GUI thread applies it on result(4).
struct RegistrationResult
{
    std::vector<std::pair<int, Eigen::Matrix4d>> poses; // scan id, optimised pose
    std::vector<std::pair<int, std::shared_ptr<std::vector<RegCorrespondence>>>> correspondences;
};

struct RegistrationJob : JobCommon
{
    RegistrationJob();
    std::shared_ptr<RegistrationParameters> parameters;
    std::vector<RegistrationScan> scans;
    // filled by the job before it reports success; the GUI thread keeps a copy of the pointer
    std::shared_ptr<RegistrationResult> output = std::make_shared<RegistrationResult>();
};

} // namespace Noxa
