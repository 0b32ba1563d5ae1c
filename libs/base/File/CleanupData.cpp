/*
 * Keeps a project's list of cleanup files in memory and converts it to and from JSON. The list
 * stays sorted by timestamp, and every lookup is a linear search by id, on which activation,
 * removal and path building depend. Paths are built on demand from the data directory and a listed
 * id, so no path is stored. Entries with an unusable id are held apart from the list and join it
 * again only when JSON is written, while the unreadable marks live in memory alone.
 */
#include "base/File/CleanupData.h"

#include "base/File/PathNames.h"
#include "base/Utils/NumberParsing.h"
#include "base/Utils/RandomString.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>

namespace Noxa {

namespace {

// Optional minus sign and decimal digits only, within the signed 64-bit range.
bool parse_strict_int64(const QString& text, int64_t& value)
{
    const std::string s = text.toStdString();
    const size_t start = (!s.empty() && s[0] == '-') ? 1 : 0;
    // Catches both the empty text (0 == 0) and a lone minus sign (1 == 1), which the digit loop
    // would let through.
    if (s.size() == start)
        return false;
    for (size_t i = start; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    // Digits alone may still form a number that does not fit, so the conversion's own verdict
    // decides.
    bool ok = false;
    value = string_to_int64(s, &ok);
    return ok;
}

} // namespace

CleanupData::Info::Info(const QString& userTag) : userTag(userTag)
{
    timestamp = QDateTime::currentMSecsSinceEpoch();
    if (timestamp == 0)
        NOXA_LOG_S(ERROR) << "Cleanup: unable to get timestamp";
}

CleanupData::CleanupData(const QString& dataDirectory) : m_dataDirectory(dataDirectory)
{
}

bool CleanupData::isValidId(const QString& id)
{
    if (id.size() != kIdLength)
        return false;
    for (const QChar c : id) {
        // Compares plain code ranges, since Unicode has letters and digits beyond ASCII. Dots and
        // slashes fail too, so an id cannot alter the folder part of the path that cleanupFile()
        // builds.
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')))
            return false;
    }
    return true;
}

void CleanupData::addCleanupFile(Info& info)
{
    // Generated ids are drawn again until the list holds none like it; a valid id brought by the
    // caller skips this step.
    if (!isValidId(info.hashId)) {
        QString id;
        do
            id = QString::fromStdString(randomString(kIdLength));
        while (findInfo(id));
        info.hashId = id;
    }
    // The list is sorted: the new info goes after every one of its time or earlier.
    const auto at = std::upper_bound(m_infos.begin(), m_infos.end(), info.timestamp,
                                     [](int64_t t, const Info& i) { return t < i.timestamp; });
    // Inserting can move the stored infos, so pointers obtained from findInfo() must not be used
    // after it.
    m_infos.insert(at, info);
}

void CleanupData::removeCleanupFile(const QString& hash)
{
    const auto it =
        std::find_if(m_infos.begin(), m_infos.end(), [&](const Info& i) { return i.hashId == hash; });
    if (it == m_infos.end())
        return;
    m_infos.erase(it);
    m_unreadable.erase(hash);
    if (m_activeId == hash)
        m_activeId.clear();
}

bool CleanupData::setActiveCleanupFile(const QString& hash)
{
    if (hash.isEmpty()) {
        m_activeId.clear();
        NOXA_LOG_S(INFO) << "setActiveCleanupFile: empty";
        return true;
    }
    // An unknown id leaves the previously active one in place.
    if (!findInfo(hash))
        return false;
    m_activeId = hash;
    NOXA_LOG_S(INFO) << "setActiveCleanupFile: " << hash.toStdString();
    return true;
}

QString CleanupData::activeCleanupFile() const
{
    return m_activeId.isEmpty() ? QString() : cleanupFile(m_activeId);
}

QString CleanupData::cleanupFile(const QString& hash) const
{
    // findInfo() hands out writable infos, so being listed does not prove that an id still has the
    // right form; it is checked again before it becomes part of a path.
    if (!isValidId(hash) || !findInfo(hash))
        return QString();
    const QString path = m_dataDirectory + QStringLiteral("/Cleanups/") + hash + QStringLiteral(".3dedit");
    if (!path_is_inside(m_dataDirectory, path)) {
        NOXA_LOG_S(ERROR) << "Refused cleanup file outside the project's data folder: " << path.toStdString();
        return QString();
    }
    return path;
}

void CleanupData::setUnreadable(const QString& hash, bool unreadable)
{
    if (unreadable)
        m_unreadable.insert(hash);
    else
        m_unreadable.erase(hash);
}

bool CleanupData::isUnreadable(const QString& hash) const
{
    return m_unreadable.count(hash) != 0;
}

// The pointer leads into m_infos and holds only until the list is next changed by an insertion, a
// removal or fromJson().
CleanupData::Info* CleanupData::findInfo(const QString& hash)
{
    for (Info& i : m_infos)
        if (i.hashId == hash)
            return &i;
    return nullptr;
}

const CleanupData::Info* CleanupData::findInfo(const QString& hash) const
{
    // Casting const away is sound here because the other overload only searches and modifies
    // nothing.
    return const_cast<CleanupData*>(this)->findInfo(hash);
}

bool CleanupData::fromJson(const QJsonObject& object)
{
    if (!object.contains(QLatin1String("InfoFiles")))
        return false;
    m_infos.clear();
    m_skipped = QJsonArray();
    m_activeId.clear();
    m_unreadable.clear();
    // Sorted once, also when a malformed entry ends the read: sorting after each entry made a long
    // index take quadratic time.
    const auto sort_by_time = [this] {
        // A stable sort keeps the stored order of entries with equal times, in line with
        // addCleanupFile(), which puts a new info behind its equals.
        std::stable_sort(m_infos.begin(), m_infos.end(),
                         [](const Info& a, const Info& b) { return a.timestamp < b.timestamp; });
    };
    const QJsonArray entries = object.value(QLatin1String("InfoFiles")).toArray();
    m_infos.reserve(size_t(entries.size()));
    for (const QJsonValue& entry : entries) {
        const QJsonObject o = entry.toObject();
        const QJsonValue id = o.value(QLatin1String("hashId"));
        const QJsonValue tag = o.value(QLatin1String("userTag"));
        const QJsonValue ts = o.value(QLatin1String("timestamp"));
        int64_t timestamp = 0;
        if (!entry.isObject() || id.isUndefined() || tag.isUndefined() || !ts.isString() ||
            !parse_strict_int64(ts.toString(), timestamp)) {
            // The active id was cleared above and "ActiveFile" is not reached on this path, so a
            // malformed entry also leaves the index without an active file.
            sort_by_time();
            return false;
        }
        // Entries get here only with a tag and a well-formed timestamp: one that has a bad id and
        // also lacks its timestamp ends the read instead of being skipped.
        if (!id.isString() || !isValidId(id.toString())) {
            NOXA_LOG_S(WARNING) << "Cleanup file entry with an unusable id skipped: "
                                << QString(QJsonDocument(o).toJson(QJsonDocument::Compact)).toStdString();
            m_skipped.append(o);
            continue;
        }
        NOXA_LOG_S(INFO) << timestamp << " - " << ts.toString().toStdString();
        Info info;
        info.hashId = id.toString();
        info.userTag = tag.toString();
        info.timestamp = timestamp;
        m_infos.push_back(info);
    }
    sort_by_time();
    if (object.contains(QLatin1String("ActiveFile"))) {
        const QString active = object.value(QLatin1String("ActiveFile")).toString();
        // An id that is not listed, for instance because its entry was skipped, leaves no file
        // active.
        if (active.isEmpty() || findInfo(active))
            setActiveCleanupFile(active);
    }
    return true;
}

bool CleanupData::toJson(QJsonObject& object) const
{
    QJsonArray files;
    for (const Info& i : m_infos) {
        QJsonObject o;
        o.insert(QLatin1String("hashId"), i.hashId);
        o.insert(QLatin1String("userTag"), i.userTag);
        // Written as text, the form fromJson() insists on. As a JSON number it could pass through
        // a double, which is exact only up to 2^53.
        o.insert(QLatin1String("timestamp"), QString::number(qlonglong(i.timestamp)));
        files.append(o);
    }
    // Skipped entries come after the listed ones, so the order of the array can differ from the
    // one that was read.
    for (const QJsonValue& skipped : m_skipped)
        files.append(skipped);
    object.insert(QLatin1String("InfoFiles"), files);
    if (!m_activeId.isEmpty())
        object.insert(QLatin1String("ActiveFile"), m_activeId);
    return true;
}

} // namespace Noxa
