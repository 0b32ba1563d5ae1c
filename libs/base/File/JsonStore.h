#pragma once
// Saves one JSON object to a file in one of three encodings and loads such a file without being
// told the encoding. A save never writes into the target itself: it writes a temporary file beside
// it and renames that over the target, so the target always holds either the old or the new document.

#include <QJsonObject>
#include <QString>

#include <string>

namespace Noxa {

namespace json_option {
enum : int {
    plain_json = 0,       // indented JSON text (UTF-8)
    binary = 1,           // CBOR
    compressed_binary = 2 // CBOR compressed with snappy's raw format
};
} // namespace json_option

// Saves `root` to `path`. With a backup directory the previous version is copied there first and,
// with keepVersions >= 0, only that many of the target's own backups are kept. True when the new
// content stands at `path`; on failure the old file is untouched and no temporary file remains.
// Nothing is written through a link at `path`; with a `folder`, `path` must lie inside it (see
// FileReplace.h). A failure is logged naming the file and the system's reason; the reason, in
// words for the user (e.g. "No space left on device"), then goes to `why` when given.
bool saveJsonRoot(const QString& path, const QJsonObject& root, int option,
                  const QString& backupDir = QString(), int keepVersions = -1,
                  const QString& folder = QString(), std::string* why = nullptr);

// Loads a file written by saveJsonRoot in any encoding. False (and `root` untouched) when the file
// cannot be opened or is none of the three encodings of a JSON object; the reason, in words for the
// user, then goes to `why` when given.
bool loadJsonRoot(const QString& path, QJsonObject& root, std::string* why = nullptr);

// Decodes the bytes of a stored document; the encoding found goes to `option` (for tests and tools).
bool decodeJsonRoot(const QByteArray& bytes, QJsonObject& root, int* option = nullptr);

} // namespace Noxa
