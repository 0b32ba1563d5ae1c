/*
 * Loads a text into one buffer, records where each line begins and splits single lines into
 * fields. Filling from a file and filling from memory both clear the object first and end by
 * building the line index, which the line accessors rely on. Lines and fields are views into the
 * buffer, so they last only until the object is cleared, refilled or destroyed. The splitters keep
 * no state, so threads can parse different lines at once.
 */
#include "base/File/TextLines.h"

#include "platform/system/RegularFile.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Noxa {

namespace {

constexpr size_t kBlock = size_t(64) << 20; // bytes per parallel read

// Closes the descriptor on every way out of read_file(). A negative value means the open failed
// and there is nothing to close.
struct FileDescriptor
{
    explicit FileDescriptor(int f) : fd(f) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

// The line feed is left out of the set because a view from line() does not contain one.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

size_t count_line_feeds(const char* p, const char* end)
{
    size_t n = 0;
    while (p < end && (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) != nullptr) {
        ++n;
        ++p;
    }
    return n;
}

// Reads [offset, offset + length) of the file; false on an error or an early end.
bool read_at(int fd, char* out, size_t length, size_t offset)
{
    while (length > 0) {
        // pread() may deliver less than asked, hence the loop. It takes its own offset and leaves
        // the shared file position alone, so several threads can read through one descriptor.
        const ssize_t got = ::pread(fd, out, length, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += size_t(got);
        length -= size_t(got);
    }
    return true;
}

constexpr size_t kLargePage = size_t(2) << 20;

} // namespace

// free() fits both branches of allocate(), since malloc() and aligned_alloc() memory is released
// the same way.
void TextLines::FreeBytes::operator()(char* p) const
{
    std::free(p);
}

TextLines::Bytes TextLines::allocate(size_t size)
{
    if (size < kLargePage)
        return Bytes(static_cast<char*>(std::malloc(size)));
    // The size is rounded up to whole large pages, as the alignment and the hint work on full
    // pages: 5 MiB becomes 6 MiB.
    const size_t rounded = (size + kLargePage - 1) / kLargePage * kLargePage;
    Bytes bytes(static_cast<char*>(std::aligned_alloc(kLargePage, rounded)));
    if (bytes)
        ::madvise(bytes.get(), rounded, MADV_HUGEPAGE); // a hint: without it the buffer works the same
    return bytes;
}

void TextLines::clear()
{
    m_bytes.reset();
    m_size = 0;
    m_starts.reset();
    m_count = 0;
}

// The size known from the file system is read in blocks on the whole thread team (the copy out of
// the page cache and the page faults of the new buffer are most of the cost); whatever a growing
// file holds beyond it is read after.
bool TextLines::read_file(const std::string& path, std::string& error)
{
    clear();
    // A FIFO or a device is refused without blocking in open().
    FileDescriptor file(Platform::open_regular_file(path, &error));
    if (file.fd < 0)
        return false;
    struct stat st;
    if (::fstat(file.fd, &st) != 0) {
        error = std::string("cannot read the file's status: ") + std::strerror(errno);
        return false;
    }
    size_t size = size_t(st.st_size);
    // The extra byte keeps the request above zero for an empty file; malloc(0) may return null,
    // which would be taken for a lack of memory.
    Bytes bytes = allocate(size + 1);
    if (!bytes) {
        error = "not enough memory for the file";
        return false;
    }
    // Rounded up, so 150 MiB gives three blocks, the last of 22 MiB, and an empty file gives none.
    const int64_t blocks = int64_t((size + kBlock - 1) / kBlock);
    std::atomic<bool> ok{true};
#pragma omp parallel for schedule(dynamic, 1) if (blocks > 1)
    for (int64_t b = 0; b < blocks; ++b) {
        const size_t at = size_t(b) * kBlock;
        // A parallel loop cannot be left by return, so a failure is only noted here. Threads store
        // nothing but false, so their order does not matter.
        if (!read_at(file.fd, bytes.get() + at, std::min(kBlock, size - at), at))
            ok = false;
    }
    if (!ok) {
        error = "read error (or the file shrank while it was read)";
        return false;
    }
    // Only a read of zero bytes proves the end, so this runs at least once even when the reported
    // size was right.
    for (;;) {
        char more[1 << 16];
        const ssize_t got = ::pread(file.fd, more, sizeof(more), off_t(size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = std::string("read error: ") + std::strerror(errno);
            return false;
        }
        if (got == 0)
            break;
        Bytes grown = allocate(size + size_t(got) + 1);
        if (!grown) {
            error = "not enough memory for the file";
            return false;
        }
        std::memcpy(grown.get(), bytes.get(), size);
        std::memcpy(grown.get() + size, more, size_t(got));
        bytes = std::move(grown);
        size += size_t(got);
    }
    // The members are set only after every read has succeeded; each earlier return leaves the
    // object as empty as clear() made it.
    m_bytes = std::move(bytes);
    m_size = size;
    index_lines();
    return true;
}

void TextLines::assign(std::string_view text)
{
    // This frees the old buffer, so the text must not be a view into this same object.
    clear();
    m_bytes = allocate(text.size() + 1);
    std::memcpy(m_bytes.get(), text.data(), text.size());
    m_size = text.size();
    index_lines();
}

// Two parallel passes over equal byte ranges: count the line feeds of each range, then write the
// line starts of each range from its offset in the prefix sums.
void TextLines::index_lines()
{
    // With no bytes there is no last byte to inspect below; the count stays 0 and no line may be
    // asked for.
    if (m_size == 0)
        return;
    const char* data = m_bytes.get();
    const int parts = m_size < (size_t(1) << 20) ? 1 : std::max(1, omp_get_max_threads() * 4);
    std::vector<size_t> first(size_t(parts) + 1, 0), feeds(size_t(parts) + 1, 0);
    // Neighbouring ranges share their border, so no byte is skipped or counted twice: 10 bytes in
    // 4 parts would be cut at 0, 2, 5, 7 and 10.
    for (int t = 0; t <= parts; ++t)
        first[size_t(t)] = m_size * size_t(t) / size_t(parts);
#pragma omp parallel for schedule(dynamic, 1) if (parts > 1)
    for (int t = 0; t < parts; ++t)
        feeds[size_t(t) + 1] = count_line_feeds(data + first[size_t(t)], data + first[size_t(t) + 1]);
    // Afterwards entry t holds the number of line feeds before range t: counts of 3, 0 and 2
    // become 0, 3, 3, 5.
    for (int t = 0; t < parts; ++t)
        feeds[size_t(t) + 1] += feeds[size_t(t)];
    const size_t total = feeds[size_t(parts)];
    const bool unterminated = data[m_size - 1] != '\n';
    m_count = total + (unterminated ? 1 : 0);
    m_starts.reset(new uint64_t[m_count + 1]);
    uint64_t* starts = m_starts.get();
    starts[0] = 0;
#pragma omp parallel for schedule(dynamic, 1) if (parts > 1)
    for (int t = 0; t < parts; ++t) {
        // Each range starts at its own prefix sum and writes only the entries after it, so the
        // threads need no lock.
        size_t k = feeds[size_t(t)];
        const char* p = data + first[size_t(t)];
        const char* end = data + first[size_t(t) + 1];
        while (p < end && (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) != nullptr) {
            starts[++k] = uint64_t(p - data) + 1;
            ++p;
        }
    }
    if (unterminated)
        starts[m_count] = m_size + 1;
}

bool TextLines::blank(uint64_t i) const
{
    const std::string_view l = line(i);
    return std::all_of(l.begin(), l.end(), is_space);
}

size_t split_fields(std::string_view line, std::string_view* out, size_t max)
{
    size_t n = 0;
    const char* p = line.data();
    const char* end = p + line.size();
    for (;;) {
        while (p < end && is_space(*p))
            ++p;
        if (p == end)
            return n;
        const char* b = p;
        while (p < end && !is_space(*p))
            ++p;
        if (n < max)
            out[n] = std::string_view(b, size_t(p - b));
        // Counting goes on past max, so a caller can tell a line with too many fields from one
        // that fits.
        ++n;
    }
}

size_t split_list_fields(std::string_view line, std::string_view* out, size_t max)
{
    const char delimiter = line.find(';') != std::string_view::npos   ? ';'
                           : line.find(',') != std::string_view::npos ? ','
                                                                      : '\0';
    if (delimiter == '\0')
        return split_fields(line, out, max);
    const char* p = line.data();
    const char* end = p + line.size();
    // White space goes first, so that "1,2, " is seen to end in a delimiter. Only one delimiter is
    // then dropped: "1,2,," still has an empty third field.
    while (end > p && is_space(end[-1]))
        --end;
    if (end > p && end[-1] == delimiter)
        --end;
    size_t n = 0;
    for (;;) {
        const char* q = static_cast<const char*>(std::memchr(p, delimiter, size_t(end - p)));
        if (!q)
            q = end;
        const char* b = p;
        const char* e = q;
        while (b < e && is_space(*b))
            ++b;
        while (e > b && is_space(e[-1]))
            --e;
        if (n < max)
            out[n] = std::string_view(b, size_t(e - b));
        ++n;
        // The end is tested after the field is stored, so a line of just "," yields one empty
        // field.
        if (q == end)
            return n;
        p = q + 1;
    }
}

} // namespace Noxa
