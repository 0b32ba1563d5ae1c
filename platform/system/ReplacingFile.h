#pragma once
// Replacing a file so that it is never left half written and nothing is written through a link.
// The new content goes to a temporary file "<target>.<6 characters of [0-9A-Za-z]>.tmp" beside the
// target, created exclusively and without following a link; commit() puts it on the disk and
// renames it over the target. A target that is a symbolic link is refused and left as it is. A
// ReplacingFile dropped before commit() removes its temporary file and leaves the target as it was.
// A commit also removes the temporary files of the same target that a write killed before its
// rename left behind in an earlier run of the program.
//
//   ReplacingFile file(path);
//   if (!file.open() || !file.write(bytes, n) || !file.commit())
//       log(file.error()); // names the file and says why

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Noxa {
namespace Platform {

// How a replaced file reaches the disk. A durable file (the project's record, cleanups, snapshots,
// settings, imported point files, exports) is on the disk before it is renamed over the target, and
// so is the rename: its folder is synced after it, or once for several files by a FolderSyncBatch.
// A cache (reduced clouds, space partitions), made again from other files, is only renamed: it is
// still never half written, but after a crash of the machine it may be the old file or empty, which
// its readers refuse.
enum class Durability { Durable, Cache };

// n characters drawn uniformly from [0-9A-Za-z], from a freshly seeded engine per call.
std::string random_characters(size_t n);

// A fresh temporary name beside `target`: "<target>.<6 random characters>.tmp".
std::string temporary_file_name(const std::string& target);

// True for a file name (no folder) of the form temporary_file_name gives; with a non-empty
// `target_name`, only for a temporary file of that file name.
bool is_temporary_file_name(const std::string& name, const std::string& target_name = std::string());

// Removes the regular files beside `target` named "<target's name>.<6 characters>.tmp" that were
// last written before this program started: what a write killed before its rename left. The
// temporary files of writes this program is making are newer and stay; so do links and any other
// name. Returns how many were removed.
size_t remove_stale_temporary_files(const std::string& target);

// True when `path` itself is a symbolic link (dangling or not).
bool is_symbolic_link(const std::string& path);

class ReplacingFile
{
public:
    explicit ReplacingFile(std::string target, Durability durability = Durability::Durable);
    // Cancels unless commit() succeeded.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file, open for reading and writing, with the permissions of the file
    // it replaces (else 0666 less the umask). False, with the reason in error(), when the target
    // is a symbolic link or the file cannot be made. Anything else at the target (a file, a
    // folder, a FIFO) is only ever renamed over, never opened.
    bool open();
    bool is_open() const { return m_fd >= 0; }
    // The temporary file's descriptor; -1 before open() and after commit() or cancel(). Whoever
    // writes through a copy of it (dup) closes the copy before commit().
    int descriptor() const { return m_fd; }
    const std::string& target() const { return m_target; }
    const std::string& temporary() const { return m_temporary; }

    // Writes all `size` bytes at the descriptor's position.
    bool write(const void* data, size_t size);
    // Puts the temporary file on the disk (a durable one), closes it and renames it over the
    // target, unless the target has become a symbolic link meanwhile; then syncs the folder (a
    // durable one) and removes the stale temporary files of the target. On failure the temporary
    // file is removed and the target is as it was.
    bool commit();
    // Closes and removes the temporary file; the target stays as it was. Safe to call twice.
    void cancel();

    bool committed() const { return m_committed; }
    // Why the last step failed, naming the target; empty when nothing failed.
    const std::string& error() const { return m_error; }
    // The cause alone (the system's message, or that the target is a link); may be empty.
    const std::string& cause() const { return m_cause; }

private:
    // Always false.
    bool fail(const std::string& what, const std::string& cause = std::string());

    std::string m_target;
    Durability m_durability;
    std::string m_temporary;
    std::string m_error;
    std::string m_cause;
    int m_fd = -1;
    bool m_committed = false;
};

// The whole of `target` replaced by `size` bytes; false with the reason in `error` (when given).
bool replace_file(const std::string& target, const void* data, size_t size, std::string* error = nullptr,
                  Durability durability = Durability::Durable);

// While a FolderSyncBatch is alive on a thread, the durable files that thread replaces are put on
// the disk as always, but their folders are synced once each by finish() (or the destructor)
// instead of after every file: for a step that writes several files into one folder. Batches nest;
// the innermost one collects.
class FolderSyncBatch
{
public:
    FolderSyncBatch();
    // Finishes.
    ~FolderSyncBatch();
    FolderSyncBatch(const FolderSyncBatch&) = delete;
    FolderSyncBatch& operator=(const FolderSyncBatch&) = delete;

    // Syncs each folder noted so far once; the batch goes on collecting.
    void finish();

private:
    friend class ReplacingFile;
    void note(const std::string& folder);

    std::vector<std::string> m_folders;
    FolderSyncBatch* m_outer;
};

// How often this program has synced a replaced file and a folder (for tests to see which writes
// wait for the disk).
struct SyncCounts
{
    uint64_t files = 0;
    uint64_t folders = 0;
};
SyncCounts sync_counts();

// Removes `path` when it is a regular file itself (a symbolic link is neither followed nor
// removed); true when a file was removed.
bool remove_regular_file(const std::string& path);

} // namespace Platform
} // namespace Noxa
