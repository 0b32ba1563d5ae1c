/*
 * Writes new content to a temporary file beside the target and renames it over the target, so the
 * name leads to the old content or the new. The order of calls is open(), any number of write()
 * calls, then commit(); cancel() or the destructor drops an uncommitted file. A durable commit
 * also syncs the file and its folder, and a FolderSyncBatch on the same thread gathers the folder
 * syncs.
 */
#include "platform/system/ReplacingFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace Noxa {
namespace Platform {

namespace {

// Tries before giving up on finding a free temporary name (each a fresh random one).
constexpr int kNameAttempts = 100;
// Part of the name format: leftovers written with a different count would no longer be recognised.
constexpr size_t kRandomCharacters = 6;

// When this program started, on the coarse clock the kernel stamps files with (never later than
// the stamp of a file written after it): a temporary file last written before then was left by an
// earlier run. Zero, and so nothing stale, for a write made before this is set.
const timespec kProgramStart = [] {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return t;
}();

std::atomic<uint64_t> g_file_syncs{0};
std::atomic<uint64_t> g_folder_syncs{0};

// The innermost live batch of this thread, or null; writes on other threads do not see it.
thread_local FolderSyncBatch* t_batch = nullptr;

constexpr const char* kLinkRefused =
    "it is a symbolic link; it is left as it is and nothing is written through it";

std::string reason()
{
    return std::strerror(errno);
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sync_file(int fd)
{
    // Counts the attempt, whether or not fsync() succeeds.
    ++g_file_syncs;
    return ::fsync(fd) == 0;
}

// The rename itself is on the disk only once the folder is.
void sync_folder(const std::string& folder)
{
    // Best effort: the file already has its new name, so a folder that cannot be opened is
    // skipped.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ++g_folder_syncs;
    ::fsync(fd);
    ::close(fd);
}

bool is_random_character(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool before_program_start(const timespec& t)
{
    // A stamp equal to the start time counts as this run's, so such a file is kept.
    return t.tv_sec < kProgramStart.tv_sec ||
           (t.tv_sec == kProgramStart.tv_sec && t.tv_nsec < kProgramStart.tv_nsec);
}

} // namespace

std::string random_characters(size_t n)
{
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device device;
    std::mt19937 engine(device());
    // Indexes the 62 characters of the alphabet; is_random_character() must accept the same set.
    std::uniform_int_distribution<int> pick(0, 61);
    std::string s;
    s.reserve(n);
    for (size_t i = 0; i < n; ++i)
        s.push_back(alphabet[pick(engine)]);
    return s;
}

bool is_symbolic_link(const std::string& path)
{
    struct stat st;
    // lstat() looks at the link itself; a path that cannot be examined counts as no link.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string temporary_file_name(const std::string& target)
{
    // The name stays in the target's folder, because rename() cannot move a file to another file
    // system.
    return target + "." + random_characters(kRandomCharacters) + ".tmp";
}

bool is_temporary_file_name(const std::string& name, const std::string& target_name)
{
    static const std::string suffix = ".tmp";
    // The tail is 1 + 6 + 4 = 11 characters: "a.txt.Xy12Zq.tmp" has 16, which leaves a stem of 5,
    // "a.txt". A name with no stem is refused.
    const size_t tail = 1 + kRandomCharacters + suffix.size();
    if (name.size() <= tail || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const size_t stem = name.size() - tail;
    if (name[stem] != '.' ||
        !std::all_of(name.begin() + long(stem) + 1, name.begin() + long(stem + 1 + kRandomCharacters),
                     is_random_character))
        return false;
    // An empty target_name accepts the temporary file of any target.
    return target_name.empty() || (stem == target_name.size() && name.compare(0, stem, target_name) == 0);
}

size_t remove_stale_temporary_files(const std::string& target)
{
    const std::string name = name_of(target);
    if (name.empty())
        return 0;
    DIR* dir = ::opendir(folder_of(target).c_str());
    if (!dir)
        return 0;
    // Lookups and deletions go through the listed folder's own descriptor, so they stay in that
    // folder even if its path changes. closedir() closes it.
    const int fd = ::dirfd(dir);
    size_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_temporary_file_name(entry->d_name, name))
            continue;
        struct stat st;
        // The age check spares temporary files this run is still writing, and a link of a matching
        // name is not a regular file and stays.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            before_program_start(st.st_mtim) && ::unlinkat(fd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

SyncCounts sync_counts()
{
    SyncCounts counts;
    counts.files = g_file_syncs.load();
    counts.folders = g_folder_syncs.load();
    return counts;
}

// Batches nest like a stack: the new one takes over and the destructor restores the outer one, so
// they must end in reverse order on the thread that made them.
FolderSyncBatch::FolderSyncBatch() : m_outer(t_batch)
{
    t_batch = this;
}

FolderSyncBatch::~FolderSyncBatch()
{
    finish();
    t_batch = m_outer;
}

void FolderSyncBatch::note(const std::string& folder)
{
    // Ten files committed to one folder cost one sync instead of ten. Folders are compared as
    // text.
    if (std::find(m_folders.begin(), m_folders.end(), folder) == m_folders.end())
        m_folders.push_back(folder);
}

void FolderSyncBatch::finish()
{
    for (const std::string& folder : m_folders)
        sync_folder(folder);
    // Emptied so that the destructor does not repeat the syncs after an early finish().
    m_folders.clear();
}

ReplacingFile::ReplacingFile(std::string target, Durability durability)
    : m_target(std::move(target)), m_durability(durability)
{
}

ReplacingFile::~ReplacingFile()
{
    // After a successful commit() there is no descriptor or temporary name left, so this does
    // nothing.
    cancel();
}

// Always returns false, so it can end a function or a || chain. m_cause keeps the bare cause,
// m_error the full message.
bool ReplacingFile::fail(const std::string& what, const std::string& cause)
{
    m_cause = cause;
    m_error = m_target + ": " + what + (cause.empty() ? std::string() : ": " + cause);
    return false;
}

bool ReplacingFile::open()
{
    // A committed object cannot be opened again, whereas one that was cancelled can.
    if (m_fd >= 0 || m_committed)
        return fail("opened twice");
    m_error.clear();
    m_cause.clear();
    if (m_target.empty())
        return fail("no file name to write");
    // rename() would replace the link itself, not the file it points to.
    if (is_symbolic_link(m_target))
        return fail("not written", kLinkRefused);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = temporary_file_name(m_target);
        // O_EXCL also refuses any link of that name, dangling or not
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temporary = name;
            // a replaced file keeps its permissions (a private file stays private)
            struct stat st;
            // fchmod() ignores the umask, so the old mode carries over; a new target keeps 0666
            // less the umask.
            if (::lstat(m_target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                ::fchmod(fd, st.st_mode & 07777);
            return true;
        }
        // Only a name already taken is worth another try; other errors would not go away with a
        // new name.
        if (errno != EEXIST)
            return fail("cannot create the temporary file " + name, reason());
    }
    return fail("no free temporary file name beside it");
}

bool ReplacingFile::write(const void* data, size_t size)
{
    if (m_fd < 0)
        return fail("not open for writing");
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // write() may accept only part of the data, so the loop continues from where it stopped.
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The cause and name are saved first, because cancel() may change errno and clears
            // m_temporary.
            const std::string cause = n < 0 ? reason() : std::string("nothing written");
            const std::string name = m_temporary;
            cancel();
            return fail("cannot write " + name, cause);
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool ReplacingFile::commit()
{
    if (m_fd < 0)
        return fail("not open for writing");
    const std::string name = m_temporary;
    const bool durable = m_durability == Durability::Durable;
    // The content must reach the disk before the rename, or a crash could leave the target's name
    // on incomplete data.
    bool ok = !durable || sync_file(m_fd) || fail("cannot put " + name + " on the disk", reason());
    // close() comes before "&& ok" so that the descriptor is released even when the sync failed.
    ok = (::close(m_fd) == 0 || fail("cannot close " + name, reason())) && ok;
    m_fd = -1;
    // the target may have become a link since open()
    ok = ok && (!is_symbolic_link(m_target) || fail("not replaced", kLinkRefused));
    ok = ok && (std::rename(name.c_str(), m_target.c_str()) == 0 ||
                fail("cannot rename " + name + " over it", reason()));
    // The old target is still in place here; only the temporary file is removed.
    if (!ok) {
        ::unlink(name.c_str());
        m_temporary.clear();
        return false;
    }
    m_temporary.clear();
    m_committed = true;
    // With a batch active on this thread the folder sync waits for its finish(); otherwise it
    // happens now.
    if (durable && t_batch)
        t_batch->note(folder_of(m_target));
    else if (durable)
        sync_folder(folder_of(m_target));
    remove_stale_temporary_files(m_target);
    return true;
}

// Can be called repeatedly: both members are reset, and the target is not touched.
void ReplacingFile::cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

bool replace_file(const std::string& target, const void* data, size_t size, std::string* error,
                  Durability durability)
{
    ReplacingFile file(target, durability);
    // Stops at the first failing step, whose message error() then holds; the destructor clears up
    // what is left.
    const bool ok = file.open() && file.write(data, size) && file.commit();
    if (!ok && error)
        *error = file.error();
    return ok;
}

bool remove_regular_file(const std::string& path)
{
    struct stat st;
    // lstat() does not follow links, so neither a link nor the file behind it is deleted.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

} // namespace Platform
} // namespace Noxa
