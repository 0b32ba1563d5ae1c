/*
 * Saves a JSON object as indented text, as CBOR or as Snappy-compressed CBOR, and loads it again
 * without being told which of the three it is. Saving encodes in memory, fills a temporary file,
 * copies the old version to the backup folder, prunes old backups and only then renames. Loading
 * reads the whole file and passes it to decodeJsonRoot(), which tries the encodings in turn.
 * Foreign bytes go through CborBounds before Qt decodes them as CBOR. Failures are logged, and
 * their reason goes to `why` when the caller gives one.
 */
#include "base/File/JsonStore.h"

#include "base/File/FileFunctions.h"
#include "base/File/FileReplace.h"
#include "base/Utils/RandomString.h"
#include "platform/log/Log.h"
#include "platform/system/RegularFile.h"
#include "platform/system/ReplacingFile.h"

#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <snappy.h>

#include <cstdint>
#include <iostream>
#include <limits>

namespace Noxa {

namespace {

bool encode(const QJsonObject& root, int option, QByteArray& out)
{
    if (option == json_option::plain_json) {
        out = QJsonDocument(root).toJson(QJsonDocument::Indented);
        return true;
    }
    if (option != json_option::binary && option != json_option::compressed_binary) {
        NOXA_LOG_S(ERROR) << "Unknown json_option: " << option;
        return false;
    }
    // Both binary forms start from the same CBOR bytes; compression is a step on top, which
    // decodeJsonRoot() undoes first.
    const QByteArray cbor = QCborMap::fromJsonObject(root).toCborValue().toCbor();
    if (option == json_option::binary) {
        out = cbor;
        return true;
    }
    std::string compressed;
    snappy::Compress(cbor.constData(), static_cast<size_t>(cbor.size()), &compressed);
    out = QByteArray(compressed.data(), static_cast<int>(compressed.size()));
    return true;
}

// The target's own backups: "<base>_yyyy-MM-dd-hh-mm-ss-zzz-XXXX.<suffix>".
QRegularExpression backup_name_pattern(const QFileInfo& target)
{
    // The date and the four characters must match the tag that saveJsonRoot() builds, or pruning
    // would find no backups. Base name and suffix are escaped: for "a.b.json" the base is "a.b",
    // and its dot must match only a dot.
    return QRegularExpression(
        QStringLiteral("^") + QRegularExpression::escape(target.completeBaseName()) +
        QStringLiteral("_\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{3}-[0-9A-Za-z]{4}\\.") +
        QRegularExpression::escape(target.suffix()) + QStringLiteral("$"));
}

void prune_versions(const QString& path, const QString& backupDir, int keepVersions)
{
    const QFileInfo target(path);
    QDir dir(backupDir);
    // The wildcard alone also lets other files through: for "map.json" it lists "map_old.json".
    // Each name must therefore match the full pattern before it can be removed.
    const QString pattern = target.completeBaseName() + QStringLiteral("*.") + target.suffix();
    const QRegularExpression own = backup_name_pattern(target);
    QStringList names;
    for (const QString& name : dir.entryList(QStringList() << pattern, QDir::Files, QDir::Name))
        if (own.match(name).hasMatch())
            names << name;
    // The time stamps have a fixed width, so sorting by name puts the oldest first. With 7 backups
    // and keepVersions 5, n is 2 and names 0 and 1 go; with 3 backups n is -2 and the loop does
    // not run.
    const int n = names.size() - keepVersions;
    int removed = 0;
    for (int i = 0; i < n; ++i) {
        const QString full = dir.absolutePath() + QStringLiteral("/") + names[i];
        if (QFile::remove(full))
            ++removed;
        else
            std::cout << "WARNING: version not removed: " << full.toStdString() << std::endl;
    }
    if (removed > 0)
        std::cout << "Removed " << removed << " previous versions of:  " << path.toStdString() << std::endl;
}

// Walks one CBOR item without allocating and checks that every announced length and count fits
// in the bytes that are left. Qt's decoder reserves what a length announces, so a few foreign bytes
// could otherwise make it allocate gigabytes.
class CborBounds
{
public:
    CborBounds(const unsigned char* data, size_t size) : m_p(data), m_end(data + size) {}

    bool item(int depth = 0)
    {
        // Each level of nesting is a recursive call, so the depth is limited to keep foreign bytes
        // from using up the stack.
        if (depth > 256 || m_p >= m_end)
            return false;
        const unsigned char initial = *m_p++;
        // The upper three bits are the major type, the lower five the info: 0xA2 gives major 5 and
        // info 2, a map of two pairs.
        const int major = initial >> 5;
        const int info = initial & 0x1F;
        if (info == 31)
            return indefinite(major, depth);
        uint64_t arg = 0;
        if (!argument(info, arg))
            return false;
        switch (major) {
        // Integers, simple values and floats end with their argument, which argument() has already
        // stepped over.
        case 0:
        case 1:
        case 7:
            return true;
        case 2:
        case 3:
            if (arg > left())
                return false;
            m_p += arg;
            return true;
        case 4:
        case 5: {
            if (arg > left()) // every item takes at least one byte
                return false;
            // A map counts pairs, so it holds twice as many items. The test above bounds arg by
            // the bytes left, so doubling it cannot overflow.
            const uint64_t n = major == 5 ? 2 * arg : arg;
            for (uint64_t i = 0; i < n; ++i)
                if (!item(depth + 1))
                    return false;
            return true;
        }
        default: // 6: a tag and the item it tags
            return item(depth + 1);
        }
    }

    bool at_end() const { return m_p == m_end; }

private:
    uint64_t left() const { return static_cast<uint64_t>(m_end - m_p); }

    bool argument(int info, uint64_t& arg)
    {
        // Below 24 the info is the value itself; 24 to 27 announce 1, 2, 4 or 8 bytes, highest
        // first. 0x19 0x01 0x00 has info 25, so two bytes follow and give 256.
        if (info < 24) {
            arg = static_cast<uint64_t>(info);
            return true;
        }
        if (info > 27)
            return false;
        const size_t bytes = size_t(1) << (info - 24);
        if (bytes > left())
            return false;
        arg = 0;
        for (size_t i = 0; i < bytes; ++i)
            arg = (arg << 8) | *m_p++;
        return true;
    }

    bool indefinite(int major, int depth)
    {
        // Only strings, arrays and maps can have an open length; integers and tags cannot.
        if (major < 2 || major == 6)
            return false;
        if (major == 7)
            return false; // a break outside an indefinite item
        while (true) {
            if (m_p >= m_end)
                return false;
            if (*m_p == 0xFF) {
                ++m_p;
                return true;
            }
            // The pieces of an open-length string must be strings of its own kind, bytes or text.
            if ((major == 2 || major == 3) && (*m_p >> 5) != major)
                return false;
            if (!item(depth + 1))
                return false;
            // The item above was the key, this is its value. A break in its place fails, since
            // item() reads 0xFF as major 7 with info 31 and indefinite() refuses that; a key
            // without a value is thus rejected.
            if (major == 5 && !item(depth + 1))
                return false;
        }
    }

    const unsigned char* m_p;
    const unsigned char* m_end;
};

// The whole input must be one CBOR map.
bool decode_cbor(const QByteArray& bytes, QJsonObject& root)
{
    CborBounds bounds(reinterpret_cast<const unsigned char*>(bytes.constData()),
                      static_cast<size_t>(bytes.size()));
    // This walk must pass before Qt sees the bytes. at_end() refuses input that goes on after the
    // first item.
    if (!bounds.item() || !bounds.at_end())
        return false;
    QCborStreamReader reader(bytes);
    const QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError || !value.isMap() || reader.currentOffset() != bytes.size())
        return false;
    // `root` is set only here, so after a failure the caller can try the next encoding with it
    // unchanged.
    root = value.toMap().toJsonObject();
    return true;
}

// Why bytes are none of the three encodings, in words for the log: for text that looks like JSON,
// the parser's message and where it stopped.
std::string parse_failure(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return "the file is empty";
    // Only the first 64 bytes decide whether the input is meant as JSON text; the parser then runs
    // again just to get its message.
    const QByteArray start = bytes.left(64).trimmed();
    if (start.startsWith('{') || start.startsWith('[')) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError)
            return "JSON text: " + error.errorString().toStdString() + " at offset " +
                   std::to_string(error.offset);
        if (!doc.isObject())
            return "JSON text whose top level is not an object";
    }
    return "neither JSON text nor a CBOR object (plain or compressed)";
}

} // namespace

// The first encoding that yields an object wins; when none does, `root` and `option` stay as they
// were. JSON text cannot pass as a CBOR map: its '{' is 0x7B, major 3 with info 27, which
// announces a text string.
bool decodeJsonRoot(const QByteArray& bytes, QJsonObject& root, int* option)
{
    const char* data = bytes.constData();
    const size_t size = static_cast<size_t>(bytes.size());
    size_t length = 0;
    // Validity is checked before the buffer for the announced length is allocated.
    if (snappy::GetUncompressedLength(data, size, &length) && snappy::IsValidCompressedBuffer(data, size) &&
        length <= static_cast<size_t>(std::numeric_limits<int>::max())) {
        // The length fits an int by the test above. The buffer can start uninitialised because it
        // is used only after RawUncompress() has filled it.
        QByteArray plain(static_cast<int>(length), Qt::Uninitialized);
        if (snappy::RawUncompress(data, size, plain.data()) && decode_cbor(plain, root)) {
            if (option)
                *option = json_option::compressed_binary;
            return true;
        }
    }
    if (decode_cbor(bytes, root)) {
        if (option)
            *option = json_option::binary;
        return true;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        root = doc.object();
        if (option)
            *option = json_option::plain_json;
        return true;
    }
    return false;
}

namespace {

// False, with `reason` for the user in `why` when given.
bool save_failed(std::string* why, const std::string& reason)
{
    if (why)
        *why = reason;
    return false;
}

} // namespace

bool saveJsonRoot(const QString& path, const QJsonObject& root, int option, const QString& backupDir,
                  int keepVersions, const QString& folder, std::string* why)
{
    const QFileInfo target(path);
    // The random characters keep apart the backups of two saves in the same millisecond.
    const QString tag = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss-zzz")) +
                        QStringLiteral("-") + QString::fromStdString(randomString(4));
    const QString ownName =
        target.completeBaseName() + QStringLiteral("_") + tag + QStringLiteral(".") + target.suffix();

    // Encoding comes first, so an unknown option fails before any file is touched.
    QByteArray bytes;
    if (!encode(root, option, bytes))
        return save_failed(why, "its content cannot be encoded");
    const std::string local = QFile::encodeName(path).toStdString();
    if (!file_may_be_replaced(local, QFile::encodeName(folder).toStdString()))
        return save_failed(why, "it may not be written there (a link, or outside its folder)");
    Platform::ReplacingFile file(local);
    // The new version is fully written before the backups are touched. Each failure from here on
    // returns without a commit, which leaves the target as it was.
    if (!file.open() || !file.write(bytes.constData(), size_t(bytes.size()))) {
        NOXA_LOG_S(ERROR) << "Couldn't save json file: " << file.error();
        return save_failed(why, file.cause().empty() ? file.error() : file.cause());
    }

    if (!backupDir.isEmpty()) {
        if (!pathExists(backupDir) && !createDirectoryPath(backupDir)) {
            NOXA_LOG_S(ERROR) << "Could not create directory: " << backupDir.toStdString();
            return save_failed(why, "its backup folder cannot be made");
        }
        if (pathExists(path)) {
            // Copied, not moved: the target stays in place until the new version replaces it.
            const QString backupName = QDir(backupDir).absolutePath() + QStringLiteral("/") + ownName;
            // QFile::copy() does not overwrite, so a file that already has this name must go
            // first.
            if ((pathExists(backupName) && !QFile::remove(backupName)) || !QFile::copy(path, backupName)) {
                NOXA_LOG_S(ERROR) << "Could not move file to: " << backupName.toStdString();
                return save_failed(why, "its backup cannot be written");
            }
        }
        // A negative keepVersions keeps every backup. Pruning follows the copy, so the backup just
        // made counts among the versions.
        if (keepVersions >= 0)
            prune_versions(path, backupDir, keepVersions);
    }

    // The rename replaces the target atomically: a reader sees the old or the new file, never none.
    if (!file.commit()) {
        NOXA_LOG_S(ERROR) << "Unable to rename temporary file to: " << path.toStdString() << ": "
                          << file.cause();
        return save_failed(why, file.cause().empty() ? file.error() : file.cause());
    }
    return true;
}

bool loadJsonRoot(const QString& path, QJsonObject& root, std::string* why)
{
    // Only a regular file is read: a FIFO or a device in its place would block or never end.
    std::string read;
    std::string reason;
    if (!Platform::read_regular_file(QFile::encodeName(path).toStdString(),
                                     size_t(std::numeric_limits<int>::max()), read, &reason)) {
        NOXA_LOG_S(ERROR) << "Couldn't open json file: " << path.toStdString() << ": " << reason;
        if (why)
            *why = reason;
        return false;
    }
    const QByteArray bytes = QByteArray::fromStdString(read);
    // Gives the memory back, so that the file's bytes are not held twice during decoding.
    read = std::string();
    // Decoded into a local object, so the caller's `root` keeps its content when parsing fails.
    QJsonObject loaded;
    int option = -1;
    if (!decodeJsonRoot(bytes, loaded, &option)) {
        reason = parse_failure(bytes);
        NOXA_LOG_S(ERROR) << "loadJsonRoot: could not parse: " << path.toStdString() << ": " << reason;
        if (why)
            *why = reason;
        return false;
    }
    root = loaded;
    // An empty object is still a success; it only gets its own console line instead of one that
    // names the encoding.
    if (root.isEmpty())
        std::cout << "loadJsonRoot: empty root: " << path.toStdString() << std::endl;
    else if (option == json_option::compressed_binary)
        std::cout << "loadJsonRoot: compressed binary: " << path.toStdString() << std::endl;
    else if (option == json_option::binary)
        std::cout << "loadJsonRoot: binary: " << path.toStdString() << std::endl;
    else
        std::cout << "loadJsonRoot: plain json: " << path.toStdString() << std::endl;
    return true;
}

} // namespace Noxa
