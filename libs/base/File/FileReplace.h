#pragma once
// The one way the program writes a file: through Platform::ReplacingFile (a uniquely named
// temporary file beside the target, never through a link, renamed over the target only when it
// is complete), and, where the caller names the folder the file belongs in (the project's data
// folder, an export folder), only when the target lies inside that folder: a path that leads out
// of it, through a link along the way included, is refused. Every refusal and failure is logged
// as an error naming the file; the target is then as it was and no temporary file remains.
//
// An empty `folder` means the caller chose the path itself (a file dialog, a test): only the
// link and temporary-file rules apply.
//
// A file is durable unless the caller says it is a cache made again from other files (a reduced
// cloud, a space partition): see Platform::Durability.

#include "platform/system/ReplacingFile.h"

#include <QByteArray>

#include <functional>
#include <ostream>
#include <string>

class QIODevice;

namespace Noxa {

// Writes the target through a seekable binary stream. `write` returns false after logging its
// own error; the file then stays as it was. An exception from `write` also leaves it as it was.
bool replace_file_through_stream(const std::string& target, const std::function<bool(std::ostream&)>& write,
                                 const std::string& folder = std::string(),
                                 Platform::Durability durability = Platform::Durability::Durable);
// The same through a QIODevice (for Qt's writers).
bool replace_file_through_device(const std::string& target, const std::function<bool(QIODevice&)>& write,
                                 const std::string& folder = std::string(),
                                 Platform::Durability durability = Platform::Durability::Durable);
bool replace_file_with_bytes(const std::string& target, const QByteArray& bytes,
                             const std::string& folder = std::string(),
                             Platform::Durability durability = Platform::Durability::Durable);

// Why the last of the writes above that the calling thread made failed: the system's reason (e.g.
// "No space left on device") or what refused the file. Empty when it succeeded, or when the
// writer's own code failed without a reason from the system.
const std::string& last_write_failure();

// The checks alone, for writers that use Platform::ReplacingFile themselves: false, logged, when
// the target is a symbolic link or (with a `folder`) does not lie inside the folder.
bool file_may_be_replaced(const std::string& target, const std::string& folder = std::string());

// Removes a file the program wrote and no longer needs, under the same rules: only inside
// `folder` (when given), and never a symbolic link or what it points to. True when there is no
// such file afterwards.
bool remove_written_file(const std::string& target, const std::string& folder = std::string());

} // namespace Noxa
