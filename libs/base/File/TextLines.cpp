#include "base/File/TextLines.h"

#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace Noxa {

namespace {

constexpr size_t kBlock = size_t(1) << 30; // one read call at most

struct FileCloser
{
    void operator()(FILE* f) const { std::fclose(f); }
};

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

} // namespace

bool TextLines::read_file(const std::string& path, std::string& error)
{
    m_bytes.reset();
    m_size = 0;
    m_starts.clear();
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat st;
    size_t capacity = (fstat(fileno(file.get()), &st) == 0 && st.st_size > 0) ? size_t(st.st_size) : 0;
    // One byte more than the size known now, so that a file that grew meanwhile is noticed.
    capacity += 1;
    std::unique_ptr<char[]> bytes(new char[capacity]);
    size_t size = 0;
    for (;;) {
        if (size == capacity) {
            const size_t grown = capacity + std::min(std::max(capacity, size_t(1) << 20), kBlock);
            std::unique_ptr<char[]> more(new char[grown]);
            std::memcpy(more.get(), bytes.get(), size);
            bytes = std::move(more);
            capacity = grown;
        }
        const size_t got = std::fread(bytes.get() + size, 1, std::min(capacity - size, kBlock), file.get());
        size += got;
        if (got == 0)
            break;
    }
    if (std::ferror(file.get())) {
        error = "read error";
        return false;
    }
    m_bytes = std::move(bytes);
    m_size = size;
    index_lines();
    return true;
}

void TextLines::assign(std::string_view text)
{
    m_bytes.reset(new char[text.size() + 1]);
    std::memcpy(m_bytes.get(), text.data(), text.size());
    m_size = text.size();
    index_lines();
}

// Two parallel passes over equal byte ranges: count the line feeds of each range, then write the
// line starts of each range from its offset in the prefix sums.
void TextLines::index_lines()
{
    m_starts.clear();
    if (m_size == 0)
        return;
    const char* data = m_bytes.get();
    const int parts = m_size < (size_t(1) << 20) ? 1 : std::max(1, omp_get_max_threads() * 4);
    std::vector<size_t> first(size_t(parts) + 1, 0), feeds(size_t(parts) + 1, 0);
    for (int t = 0; t <= parts; ++t)
        first[size_t(t)] = m_size * size_t(t) / size_t(parts);
#pragma omp parallel for schedule(dynamic, 1) if (parts > 1)
    for (int t = 0; t < parts; ++t)
        feeds[size_t(t) + 1] = count_line_feeds(data + first[size_t(t)], data + first[size_t(t) + 1]);
    for (int t = 0; t < parts; ++t)
        feeds[size_t(t) + 1] += feeds[size_t(t)];
    const size_t total = feeds[size_t(parts)];
    const bool unterminated = data[m_size - 1] != '\n';
    const size_t lines = total + (unterminated ? 1 : 0);
    m_starts.resize(lines + 1);
    m_starts[0] = 0;
#pragma omp parallel for schedule(dynamic, 1) if (parts > 1)
    for (int t = 0; t < parts; ++t) {
        size_t k = feeds[size_t(t)];
        const char* p = data + first[size_t(t)];
        const char* end = data + first[size_t(t) + 1];
        while (p < end && (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) != nullptr) {
            m_starts[++k] = uint64_t(p - data) + 1;
            ++p;
        }
    }
    if (unterminated)
        m_starts[lines] = m_size + 1;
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
        ++n;
    }
}

} // namespace Noxa
