#pragma once
// The index of a project's cleanup files: their ids, the labels the user gave them and their
// creation times, and which one is active. Stored in the project file under "CleanupFiles"; each
// file lies in the data directory as "Cleanups/<id>.3dedit".
//
// An id names a file, so only 9 characters of [0-9A-Za-z] are accepted as one. An entry of the
// stored index whose id is anything else is skipped with a warning and written back unchanged, so
// that nothing of the project file is lost. A file's path that resolves outside the data directory
// (a linked "Cleanups" folder or a linked file) is refused: the program neither reads nor writes it.
//
// A file that could not be read when it was to be loaded is marked unreadable: it keeps its entry,
// and nothing is written into it, so that a damaged file is never replaced by an empty cleanup.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <set>
#include <vector>

namespace Noxa {

class CleanupData
{
public:
    struct Info
    {
        // Empty id, the tag, the current time; an error is logged when the clock gives 0.
        explicit Info(const QString& userTag = QString());

        QString hashId; // 9 characters once added to the index
        QString userTag;
        int64_t timestamp = 0; // milliseconds since the epoch
    };

    static constexpr int kIdLength = 9;

    explicit CleanupData(const QString& dataDirectory);

    // True for exactly 9 characters of [0-9A-Za-z].
    static bool isValidId(const QString& id);

    // Gives the info a fresh random id unless it carries a valid one (used as it is), appends a
    // copy and keeps the list sorted by timestamp (stable). The caller's info receives the id.
    void addCleanupFile(Info& info);
    // Removes the first info with that id (its file stays on disk); an active id is cleared.
    void removeCleanupFile(const QString& hash);
    // Empty: clears the active id (true). A listed id becomes active (true). Else false.
    bool setActiveCleanupFile(const QString& hash);

    // The active file's path; empty without an active id.
    QString activeCleanupFile() const;
    // The path of a listed id; empty for any other, and (with an error logged) when the path
    // resolves outside the data directory.
    QString cleanupFile(const QString& hash) const;

    // The file of that id could not be read (or, with false, has been read since). Cleared by
    // fromJson and removeCleanupFile.
    void setUnreadable(const QString& hash, bool unreadable = true);
    bool isUnreadable(const QString& hash) const;
    Info* findInfo(const QString& hash);
    const Info* findInfo(const QString& hash) const;

    const QString& dataDirectory() const { return m_dataDirectory; }
    const QString& activeId() const { return m_activeId; }
    const std::vector<Info>& infos() const { return m_infos; }

    // The "CleanupFiles" object. fromJson is false when "InfoFiles" is missing (index unchanged) or
    // an entry is malformed (the entries before it stay).
    bool fromJson(const QJsonObject& object);
    bool toJson(QJsonObject& object) const;

private:
    QString m_dataDirectory;
    QString m_activeId;
    std::vector<Info> m_infos;
    QJsonArray m_skipped; // stored entries with an unusable id, written back as they were
    std::set<QString> m_unreadable;
};

} // namespace Noxa
