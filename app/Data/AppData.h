#pragma once
// The open project as the whole application sees it: the project file's path, the scans, the
// scan-project record, the cleanup-file index, the GUI parameters stored with the project, the
// registration base plane and the undo list. One object per process (AppData::instance()).
//
// The project file ("<name>.tgx") is one JSON object beside its data directory, which holds
// "ScanProject.json", the point files, the cleanup files and the registration snapshots:
//
//   AppData& app = AppData::instance();
//   app.createProject(path);            // or loadProject(path), then loadGUISettings()
//   ...                                 // scans, record and index are read and changed directly
//   if (!app.saveProject()) ...         // tell the user: nothing was saved
//   app.clear();                        // project closed or switched
//
// Everything here belongs to the GUI thread. A background job never touches it: it changes the
// project only through an AppProjectBroker (AppProjectBroker.h).

#include "app/Data/Parameter.h"
#include "app/Data/Scan.h"
#include "app/Data/ScanPtrVec.h"
#include "base/File/CleanupData.h"
#include "gl/OpenGL/RegistrationBasePlane.h"
#include "scan/Project/ScanProjectData.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class QJsonObject;

namespace Noxa {

class RegistrationSnapshot;

class AppData
{
public:
    using UndoState = std::shared_ptr<std::vector<Scan::DataSnapshot>>;
    static constexpr int kDefaultUndoLimit = 50;

    static AppData& instance();

    // The application uses instance(); tests may make their own.
    AppData();
    ~AppData();
    AppData(const AppData&) = delete;
    AppData& operator=(const AppData&) = delete;

    // No project afterwards: empty path, record and scan list, no undo state, no cleanup index.
    void clear();
    // A new empty project at `path` (directory and data directory made), saved once.
    bool createProject(const QString& path, QString* why = nullptr);
    // Opens an existing project; on failure nothing stays open (so no save can overwrite its files
    // with a partly loaded state). A successful load is the first undo state. Temporary files that
    // interrupted saves left in the project's folders are removed first.
    bool loadProject(const QString& path, QString* why = nullptr);
    // What the user should be told about the project just opened though it opened (for example an
    // active cleanup file that could not be read); empty after clear().
    const QStringList& openNotices() const { return m_openNotices; }
    // For the status bar when the project just opened has folders of scan positions that its
    // record does not name (left by an interrupted import; kept, they hold the user's data):
    // "<n> folders belong to no scan position: left by an interrupted import"; empty otherwise and
    // after clear(). Each such folder is logged when the project opens.
    const QString& leftoverFoldersNotice() const { return m_leftoverFoldersNotice; }
    // Reads the project file's "GUISettings" into the GUI parameters (true when it has none).
    bool loadGUISettings();
    // Writes "ScanProject.json", the active cleanup file and then the project file, each through a
    // temporary file and a rename; a file is written before the one that refers to it. False, with
    // an error logged, when anything was not written (the files after it are then not written);
    // false at once when no project is open.
    bool saveProject(QString* why = nullptr);
    // createProject, loadProject and saveProject give the reason of a failure, for the user, in
    // `why`: the file it concerns and what is wrong with it.

    const QString& projectPath() const { return m_projectPath; }
    bool isProjectOpen() const { return !m_projectPath.isEmpty(); }
    bool projectExists() const;
    // "<dir>/<base>.data" when that exists beside the project file, else "<dir>/<file name>.data";
    // empty without a project.
    QString dataDirectory() const;
    QString scanProjectFile() const;

    // Deletes a file of the project. Only a file that resolves inside the data directory is ever
    // deleted; anything else is refused with an error.
    bool removeDataFile(const QString& path) const;

    // --- undo list (AppDataUndo.cpp) ---
    // Captures all scans as the newest state; states after the current one are dropped, and the
    // oldest ones beyond the limit.
    void pushUndoState();
    bool undo();
    bool redo();
    void restoreUndoState(const std::vector<Scan::DataSnapshot>& state);
    size_t undoStateCount() const { return m_undoStates.size(); }
    // True when the current state holds every scan of the list with its present pose and editing
    // list, so that storing a state now would add an undo step that changes nothing.
    bool currentUndoStateHoldsScans() const;
    // Index of the current state; -1 when the list is empty.
    int currentUndoIndex() const;

    // --- registration snapshots (AppDataSnapshots.cpp) ---
    // "<data dir>/RegistrationSnapshots/<local time yyyy-MM-dd_hh-mm-ss-zzz_><name>.json", the name
    // reduced to one safe path component; "" when the header lacks an integer "timestamp" or a
    // string "name".
    QString registrationSnapshotFileName(const RegistrationSnapshot& snapshot) const;
    // Absolute paths of the snapshot files, oldest first; empty when the folder does not exist.
    // Temporary files of snapshot saves are never listed.
    QStringList registrationSnapshotFiles() const;
    QString registrationSnapshotFolder() const;

    ScanPtrVec scans; // scan i belongs to scan position i of projectData
    ScanProjectData projectData;
    std::shared_ptr<CleanupData> cleanupData; // null while no project is open
    ParameterList guiParameters;              // stored under "GUISettings"
    RegistrationBasePlane basePlane;
    int undoLimit = kDefaultUndoLimit; // -1: no limit

private:
    bool loadScans(QString* why);
    // Temporary files of interrupted saves: those of the project file beside it, and every one of
    // the program's naming in the data folder (AppDataTemporaryFiles.cpp).
    void removeStaleTemporaryFiles() const;
    // Logs the folders of scan positions that the record does not name and sets the notice.
    void noteLeftoverFolders();
    bool loadCleanupState(const QJsonObject& root, QString* why);
    bool buildProjectObject(QJsonObject& root) const;
    bool saveActiveCleanup();
    void writeScansIntoRecord();

    QString m_projectPath;
    QStringList m_openNotices;
    QString m_leftoverFoldersNotice;
    std::list<UndoState> m_undoStates; // oldest first
    std::list<UndoState>::iterator m_currentUndo;
};

} // namespace Noxa
