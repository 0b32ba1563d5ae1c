#pragma once
// The E57 paged file: pages of 1024 bytes, 1020 data bytes and a big-endian CRC-32C of them.
// "Logical" offsets count data bytes only, "physical" offsets count every byte of the file.
// Every page read is verified; every page written carries its checksum.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Noxa {
namespace E57 {

constexpr uint64_t kPageSize = 1024;
constexpr uint64_t kPageData = 1020;

inline uint64_t logical_to_physical(uint64_t _logical)
{
    return (_logical / kPageData) * kPageSize + _logical % kPageData;
}
// Throws BadSection when the physical offset points into a checksum.
uint64_t physical_to_logical(uint64_t _physical);

class PagedFile
{
public:
    enum class Mode { Read, Write };

    // Read: opens an existing file, whose size must be a whole number of pages.
    PagedFile(const std::string& _path, Mode _mode);
    // Write: into the empty file open on `_descriptor` (a copy of it is taken; the caller keeps
    // its own); `_path` names it in messages.
    PagedFile(const std::string& _path, int _descriptor);
    ~PagedFile();
    PagedFile(const PagedFile&) = delete;
    PagedFile& operator=(const PagedFile&) = delete;

    const std::string& path() const { return m_path; }
    // Logical data bytes in the file (pages x 1020) when reading; bytes written so far when writing.
    uint64_t logical_length() const;
    uint64_t physical_length() const { return m_pageCount * kPageSize; }

    // Read _n data bytes starting at a logical offset; throws FileRead past the end, BadChecksum.
    void read(uint64_t _logical, void* _dst, size_t _n);

    // Append data bytes at the logical end (write mode).
    void append(const void* _src, size_t _n);
    // Zero bytes until the logical end is a multiple of _alignment.
    void pad_to(uint64_t _alignment);
    // Overwrite already written data bytes (write mode), e.g. a section header written last.
    void overwrite(uint64_t _logical, const void* _src, size_t _n);
    // Write the last page (zero-padded) and close. Further calls are errors.
    void close();

private:
    const uint8_t* load_page(uint64_t _page);
    void flush_page();
    void write_pending();
    void write_pages(uint64_t _first, const uint8_t* _data, size_t _pages);
    static void seal(uint8_t* _page);

    std::string m_path;
    Mode m_mode;
    std::FILE* m_file = nullptr;
    uint64_t m_pageCount = 0; // complete pages in the file
    // Read: a block of pages read at once, with a bit per page once verified.
    static constexpr uint64_t kBlockPages = 64;
    std::vector<uint8_t> m_block;
    uint64_t m_blockFirst = 0;
    uint64_t m_blockPages = 0;
    uint64_t m_verified = 0;
    // Write: the page being filled, and sealed pages not yet on disk (from page m_written on).
    std::vector<uint8_t> m_page;
    std::vector<uint8_t> m_pending;
    uint64_t m_written = 0;
    uint64_t m_filePos = 0; // position of the C stream, UINT64_MAX when unknown
    uint64_t m_fill = 0;    // write mode: data bytes in m_page
};

} // namespace E57
} // namespace Noxa
