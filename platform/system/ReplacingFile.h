#pragma once
// Replacing a file so that it is never left half written and nothing is written through a link.
// The new content goes to a temporary file "<target>.<6 characters of [0-9A-Za-z]>.tmp" beside the
// target, created exclusively and without following a link; commit() puts it on the disk and
// renames it over the target. A target that is a symbolic link is refused and left as it is. A
// ReplacingFile dropped before commit() removes its temporary file and leaves the target as it was.
//
//   ReplacingFile file(path);
//   if (!file.open() || !file.write(bytes, n) || !file.commit())
//       log(file.error()); // names the file and says why

#include <cstddef>
#include <string>

namespace Noxa {
namespace Platform {

// n characters drawn uniformly from [0-9A-Za-z], from a freshly seeded engine per call.
std::string random_characters(size_t n);

// A fresh temporary name beside `target`: "<target>.<6 random characters>.tmp".
std::string temporary_file_name(const std::string& target);

// True when `path` itself is a symbolic link (dangling or not).
bool is_symbolic_link(const std::string& path);

class ReplacingFile
{
public:
    explicit ReplacingFile(std::string target);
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
    // Puts the temporary file on the disk, closes it and renames it over the target, unless the
    // target has become a symbolic link meanwhile. On failure the temporary file is removed and
    // the target is as it was.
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
    std::string m_temporary;
    std::string m_error;
    std::string m_cause;
    int m_fd = -1;
    bool m_committed = false;
};

// The whole of `target` replaced by `size` bytes; false with the reason in `error` (when given).
bool replace_file(const std::string& target, const void* data, size_t size, std::string* error = nullptr);

// Removes `path` when it is a regular file itself (a symbolic link is neither followed nor
// removed); true when a file was removed.
bool remove_regular_file(const std::string& path);

} // namespace Platform
} // namespace Noxa
