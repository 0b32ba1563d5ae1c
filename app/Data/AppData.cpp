#include "app/Data/AppData.h"

#include "app/Data/GuiSettings.h"
#include "app/Widgets/GroupTreeWidget.h"
#include "base/File/FileFunctions.h"
#include "base/File/JsonStore.h"
#include "base/File/PathNames.h"
#include "platform/log/Log.h"
#include "scan/Project/ScanPositionFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

namespace Noxa {

namespace {

const char* const kGuiSettingsKey = "GUISettings";
const char* const kCleanupFilesKey = "CleanupFiles";
const char* const kGroupExpansionsKey = "ScanPosGroupExpansions";

// A failure's reason for the user; false, for the caller to return.
bool refuse(QString* why, const QString& reason)
{
    if (why)
        *why = reason;
    return false;
}

QString file_name(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Makes `dir`; false with the reason when it cannot be made.
bool make_folder(const QString& dir, QString* why)
{
    if (createDirectoryPath(dir))
        return true;
    const QFileInfo info(dir);
    return refuse(why, info.exists() && !info.isDir()
                           ? QStringLiteral("%1: a file of that name stands where the folder goes").arg(dir)
                           : QStringLiteral("%1: the folder cannot be created").arg(dir));
}

} // namespace

AppData& AppData::instance()
{
    static AppData data;
    return data;
}

AppData::AppData() : scans(&projectData), m_currentUndo(m_undoStates.end())
{
    clear();
}

AppData::~AppData() = default;

void AppData::clear()
{
    m_projectPath.clear();
    projectData.clear();
    scans.clear();
    m_undoStates.clear();
    m_currentUndo = m_undoStates.end();
    cleanupData.reset();
    m_openNotices.clear();
    m_leftoverFoldersNotice.clear();
    NOXA_LOG_S(INFO) << "AppData cleared";
}

bool AppData::projectExists() const
{
    return pathExists(m_projectPath);
}

QString AppData::dataDirectory() const
{
    if (m_projectPath.isEmpty())
        return QString();
    const QFileInfo file(m_projectPath);
    const QString dir = file.absolutePath() + "/";
    const QString plain = dir + file.completeBaseName() + ".data";
    // An older project keeps "<base>.data"; a new one gets the full file name, so that "a.b.tgx"
    // and "a.b.other" beside it never share a folder.
    if (file.suffix().isEmpty() || pathExists(plain))
        return plain;
    return dir + file.completeBaseName() + "." + file.suffix() + ".data";
}

QString AppData::scanProjectFile() const
{
    const QString dir = dataDirectory();
    return dir.isEmpty() ? QString() : dir + "/ScanProject.json";
}

bool AppData::removeDataFile(const QString& path) const
{
    const QString dir = dataDirectory();
    if (dir.isEmpty() || !path_is_inside(dir, path)) {
        NOXA_LOG_S(ERROR) << "Refusing to delete a file outside the project's data folder: "
                          << path.toStdString();
        return false;
    }
    if (!QFileInfo(path).isFile() && !QFileInfo(path).isSymLink())
        return false;
    if (!QFile::remove(path)) {
        NOXA_LOG_S(ERROR) << "Could not delete file: " << path.toStdString();
        return false;
    }
    return true;
}

bool AppData::createProject(const QString& path, QString* why)
{
    clear();
    if (!make_folder(QFileInfo(path).absolutePath(), why)) {
        NOXA_LOG_S(ERROR) << "unable to create path for: " << path.toStdString();
        return false;
    }
    m_projectPath = path;
    const QString dataDir = dataDirectory();
    if (!make_folder(dataDir, why)) {
        NOXA_LOG_S(ERROR) << "unable to create path: " << dataDir.toStdString();
        m_projectPath.clear();
        return false;
    }
    cleanupData = std::make_shared<CleanupData>(dataDir);
    projectData.header.setString("projectName", QFileInfo(path).completeBaseName().toStdString());
    projectData.header.setString("projectFile", scanProjectFile().toStdString());
    return saveProject(why);
}

bool AppData::loadProject(const QString& path, QString* why)
{
    clear();
    m_projectPath = path;
    removeStaleTemporaryFiles();
    QJsonObject root;
    std::string reason;
    if (!loadJsonRoot(path, root, &reason)) {
        NOXA_LOG_S(ERROR) << "Parse error: " << path.toStdString();
        clear();
        return refuse(why, file_name(path) + QStringLiteral(": ") + QString::fromStdString(reason));
    }
    const QString record = scanProjectFile();
    if (!projectData.load(record.toStdString(), &reason)) {
        NOXA_LOG_S(ERROR) << "Unable to load scan data: " << record.toStdString();
        clear();
        return refuse(why, file_name(record) + QStringLiteral(": ") + QString::fromStdString(reason));
    }
    if (!loadScans(why) || !loadCleanupState(root, why)) {
        clear();
        return false;
    }
    pushUndoState(); // the loaded project is the first state
    NOXA_LOG_S(INFO) << "Project loaded: " << path.toStdString();
    noteLeftoverFolders();
    return true;
}

void AppData::noteLeftoverFolders()
{
    const std::vector<std::string> folders = folders_without_scan_position(projectData);
    if (folders.empty())
        return;
    for (const std::string& folder : folders)
        NOXA_LOG_S(WARNING) << "Folder belongs to no scan position: " << folder;
    m_leftoverFoldersNotice =
        QString::number(folders.size()) +
        (folders.size() == 1 ? QStringLiteral(" folder belongs") : QStringLiteral(" folders belong")) +
        QStringLiteral(" to no scan position: left by an interrupted import");
    NOXA_LOG_S(WARNING) << m_leftoverFoldersNotice.toStdString() << " (kept: they may hold scans)";
}

// One scan per scan position, in the groups the record names.
bool AppData::loadScans(QString* why)
{
    scans.clear();
    for (uint64_t i = 0; i < projectData.scanpos_count(); ++i) {
        const QString name = QString::fromStdString(projectData.scanpos_name(i));
        const Eigen::Matrix4d pose = projectData.scanpos_sop(i);
        if (!scans.addScan(std::make_shared<Scan>(int(i), name, pose), projectData.group_hierarchy(i)))
            return refuse(why, QStringLiteral("scan position %1 (%2) cannot be shown").arg(i).arg(name));
    }
    return true;
}

// The cleanup index, the groups' expansion and the active cleanup file's edits. An active file that
// cannot be read does not keep the project closed: the scans go on without its edits, its entry
// and file stay as they are (marked unreadable, so no save writes into it), and the user is told.
bool AppData::loadCleanupState(const QJsonObject& root, QString* why)
{
    cleanupData = std::make_shared<CleanupData>(dataDirectory());
    if (root.contains(kCleanupFilesKey) && !cleanupData->fromJson(root.value(kCleanupFilesKey).toObject())) {
        NOXA_LOG_S(ERROR) << "Unable to get cleanup file infos: " << scanProjectFile().toStdString();
        return refuse(why,
                      file_name(m_projectPath) + QStringLiteral(": its list of cleanups cannot be read"));
    }
    if (root.contains(kGroupExpansionsKey))
        scans.loadGroupExpansions(root.value(kGroupExpansionsKey).toObject());
    const QString active = cleanupData->activeId();
    if (active.isEmpty())
        return true;
    const QString cleanupFile = cleanupData->activeCleanupFile();
    QString reason;
    if (cleanupFile.isEmpty())
        reason = QStringLiteral("it lies outside the project's data folder");
    else if (!QFileInfo::exists(cleanupFile) || scans.loadCleanup(cleanupFile, &reason))
        return true; // read, or not made yet (it is written with the first edits)
    const QString shown = cleanupFile.isEmpty() ? "Cleanups/" + active + ".3dedit" : cleanupFile;
    NOXA_LOG_S(ERROR) << "Unable to open existing cleanup file: " << shown.toStdString() << ": "
                      << reason.toStdString() << "; the project opens without its edits";
    cleanupData->setUnreadable(active);
    const CleanupData::Info* info = cleanupData->findInfo(active);
    m_openNotices << QStringLiteral("The cleanup \"%1\" could not be read: %2.\n%3\n\nThe project was opened "
                                    "without its edits. The file and its entry are kept as they are; new "
                                    "cleanup edits go into a new cleanup.")
                         .arg(info ? info->userTag : active, reason, QDir::toNativeSeparators(shown));
    return true;
}

bool AppData::loadGUISettings()
{
    QJsonObject root;
    if (!projectExists() || !loadJsonRoot(m_projectPath, root))
        return false;
    if (!root.contains(kGuiSettingsKey))
        return true;
    return readParametersJson(guiParameters, root.value(kGuiSettingsKey).toObject());
}

bool AppData::buildProjectObject(QJsonObject& root) const
{
    root.insert("Version", 1);
    QJsonObject settings;
    if (!writeParametersJson(guiParameters, settings))
        return false;
    root.insert(kGuiSettingsKey, settings);
    if (cleanupData) {
        QJsonObject cleanup;
        if (!cleanupData->toJson(cleanup)) {
            NOXA_LOG_S(ERROR) << "Unable to store file infos: " << scanProjectFile().toStdString();
            return false;
        }
        root.insert(kCleanupFilesKey, cleanup);
    }
    QJsonObject expansions;
    scans.saveGroupExpansions(expansions);
    root.insert(kGroupExpansionsKey, expansions);
    return true;
}

// Each scan's current pose and its place in the tree go into its scan position's header. Without
// a tree item the stored group path stays as it is (nothing is lost when no tree is shown).
void AppData::writeScansIntoRecord()
{
    const GroupTreeWidget* tree = scans.treeWidget();
    std::vector<std::string> path;
    for (size_t i = 0; i < scans.size() && i < projectData.scan_positions.size(); ++i) {
        const Scan* scan = scans[i].get();
        const ScanProjectData::ScanPosPtr& pos = projectData.scan_positions[i];
        if (!scan || !pos)
            continue;
        pos->header.setMatrix("sop", scan->pose());
        if (tree && tree->findScanItem(int(i))) {
            scans.groupPath(int(i), path);
            pos->header.setStringVec("groupHierarchy", path);
        }
    }
}

// The active cleanup file when some scan's edits changed. A file that could not be read is never
// written into; a path refused for leaving the data folder fails the save.
bool AppData::saveActiveCleanup()
{
    const QString active = cleanupData ? cleanupData->activeId() : QString();
    if (active.isEmpty())
        return true;
    if (cleanupData->isUnreadable(active)) {
        for (const ScanPtr& scan : scans)
            if (scan && scan->userEdits.changed()) {
                NOXA_LOG_S(WARNING) << "Cleanup file not written, it could not be read: "
                                    << active.toStdString();
                break;
            }
        return true;
    }
    const QString cleanupFile = cleanupData->activeCleanupFile();
    if (cleanupFile.isEmpty() || !createPathForFile(cleanupFile) ||
        !scans.saveCleanup(cleanupFile, true, dataDirectory())) {
        NOXA_LOG_S(ERROR) << "Unable to store cleanup file: "
                          << (cleanupFile.isEmpty() ? active : cleanupFile).toStdString();
        return false;
    }
    return true;
}

// The files refer to each other one way: the project file names the cleanup files, a cleanup file
// names scan positions of "ScanProject.json", and the record names the point files the jobs wrote
// before. Each is written before the file that refers to it, so a save that stops between two of
// them (a failed write, the process killed) leaves the older project file with newer files it does
// not need: the project still opens as the previous save left it, with the newer scan positions.
bool AppData::saveProject(QString* why)
{
    if (m_projectPath.isEmpty())
        return refuse(why, QStringLiteral("no project is open"));
    const QString dataDir = dataDirectory();
    if (!pathExists(dataDir) && !make_folder(dataDir, why)) {
        NOXA_LOG_S(ERROR) << "unable to create path: " << dataDir.toStdString();
        return false;
    }
    QJsonObject root;
    if (!buildProjectObject(root))
        return refuse(why, file_name(m_projectPath) + QStringLiteral(": its settings cannot be stored"));
    writeScansIntoRecord();
    const QString record = scanProjectFile();
    std::string reason;
    if (!projectData.save(record.toStdString(), dataDir.toStdString(), &reason)) {
        NOXA_LOG_S(ERROR) << "Unable to store project file: " << record.toStdString() << ": " << reason;
        return refuse(why, record + QStringLiteral(": cannot be written: ") + QString::fromStdString(reason));
    }
    if (!saveActiveCleanup())
        return refuse(why, QStringLiteral("the active cleanup file cannot be written"));
    if (!saveJsonRoot(m_projectPath, root, json_option::plain_json, QString(), -1, QString(), &reason)) {
        NOXA_LOG_S(ERROR) << "Could not save file: " << m_projectPath.toStdString() << ": " << reason;
        return refuse(why, m_projectPath + QStringLiteral(": cannot be written: ") +
                               QString::fromStdString(reason));
    }
    NOXA_LOG_S(INFO) << "Project saved";
    return true;
}

} // namespace Noxa
