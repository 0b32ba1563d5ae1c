/*
 * Reads and writes a file as 1024-byte pages while callers address only the 1020 data bytes of
 * each. read goes through load_page, which fetches up to 64 pages at once and checks a page's CRC
 * when it is first used. append fills the current page; flush_page seals and queues it, and
 * write_pending sends the queue to disk. overwrite therefore finds its bytes in the current page,
 * in the queue or on disk. A written file is complete only after close, since the destructor does
 * not write buffered pages.
 */
#include "e57/PagedFile.h"

#include <cerrno>
#include <cstring>

#include "e57/Crc32c.h"
#include "e57/E57Exception.h"
#include "platform/system/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace Noxa {
namespace E57 {
namespace {

int seek(std::FILE* f, uint64_t off)
{
#ifdef _WIN32
    return _fseeki64(f, static_cast<__int64>(off), SEEK_SET);
#else
    return fseeko(f, static_cast<off_t>(off), SEEK_SET);
#endif
}

uint32_t load_be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// ": <the system's reason>" for the call that just failed, e.g. ": No space left on device".
std::string system_reason(int _errno)
{
    // The callers clear errno before the operation, so 0 here means that the failing call did not
    // set it.
    return _errno == 0 ? std::string(": the system gave no reason")
                       : ": " + std::string(std::strerror(_errno));
}

void store_be32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

// Whole pages before the offset count 1020 each and the rest is added: 2050 is byte 2 of page 2
// and becomes 2 * 1020 + 2 = 2042. Remainders 1020 to 1023 have no logical offset and raise.
uint64_t physical_to_logical(uint64_t _physical)
{
    if (_physical % kPageSize >= kPageData)
        raise(ErrorCode::BadSection, "offset " + std::to_string(_physical) + " points into a page checksum");
    return (_physical / kPageSize) * kPageData + _physical % kPageSize;
}

PagedFile::PagedFile(const std::string& _path, Mode _mode)
    : m_path(_path), m_mode(_mode), m_page(kPageSize, 0)
{
    if (_mode != Mode::Read)
        raise(ErrorCode::BadState, _path + ": a file for writing is opened on its descriptor");
    m_block.resize(kBlockPages * kPageSize);
    // Only a regular file is read: opening a FIFO would block until something writes to it.
    std::string why;
    const int fd = Platform::open_regular_file(_path, &why);
    if (fd < 0)
        raise(ErrorCode::FileOpen, _path + ": " + why);
    m_file = ::fdopen(fd, "rb");
    if (!m_file) {
        ::close(fd);
        raise(ErrorCode::FileOpen, _path);
    }
    // The destructor does not run when a constructor throws, so the failures from here on close
    // the stream themselves.
    if (std::fseek(m_file, 0, SEEK_END) != 0) {
        std::fclose(m_file);
        raise(ErrorCode::FileRead, _path);
    }
    const int64_t size = ftello(m_file);
    if (size < 0 || size % int64_t(kPageSize) != 0 || size == 0) {
        std::fclose(m_file);
        raise(ErrorCode::BadHeader,
              _path + ": file size " + std::to_string(size) + " is not a whole number of 1024-byte pages");
    }
    m_pageCount = uint64_t(size) / kPageSize;
    m_filePos = UINT64_MAX; // the stream stands at the end after measuring
}

// The copy shares its file position with the caller's descriptor, and m_filePos starts at 0
// without a seek, so that descriptor must stand at the start of the file. fdopen does not
// truncate, even with a "w" mode.
PagedFile::PagedFile(const std::string& _path, int _descriptor)
    : m_path(_path), m_mode(Mode::Write), m_page(kPageSize, 0)
{
    const int fd = ::fcntl(_descriptor, F_DUPFD_CLOEXEC, 0);
    m_file = fd < 0 ? nullptr : ::fdopen(fd, "w+b");
    if (!m_file) {
        if (fd >= 0)
            ::close(fd);
        raise(ErrorCode::FileOpen, _path);
    }
}

PagedFile::~PagedFile()
{
    if (m_file)
        std::fclose(m_file);
}

uint64_t PagedFile::logical_length() const
{
    return m_mode == Mode::Read ? m_pageCount * kPageData : m_pageCount * kPageData + m_fill;
}

// Returns the start of a page inside m_block. The pointer holds only until a call needs a page
// outside the loaded block, which refills the buffer.
const uint8_t* PagedFile::load_page(uint64_t _page)
{
    if (_page >= m_pageCount)
        raise(ErrorCode::FileRead, m_path + ": read past the end of the file");
    if (_page < m_blockFirst || _page >= m_blockFirst + m_blockPages) {
        // Read a block of pages at once; each page is verified when it is first used.
        m_blockPages = 0;
        // With the block marked empty first, a failed read cannot leave old pages passing for new
        // ones. The count is cut at the end of the file: page 90 of 100 loads 10 pages.
        uint64_t count = std::min<uint64_t>(kBlockPages, m_pageCount - _page);
        if ((m_filePos != _page * kPageSize && seek(m_file, _page * kPageSize) != 0) ||
            std::fread(m_block.data(), 1, size_t(count * kPageSize), m_file) != count * kPageSize) {
            m_filePos = UINT64_MAX;
            raise(ErrorCode::FileRead, m_path + ": cannot read page " + std::to_string(_page));
        }
        m_filePos = (_page + count) * kPageSize;
        m_blockFirst = _page;
        m_blockPages = count;
        m_verified = 0;
    }
    uint64_t slot = _page - m_blockFirst;
    const uint8_t* data = m_block.data() + slot * kPageSize;
    // One bit per slot fits because a block has at most 64 pages. The bit is set after the check
    // succeeds, so a damaged page raises again when it is asked for again.
    if (!(m_verified & (uint64_t(1) << slot))) {
        if (crc32c(data, kPageData) != load_be32(data + kPageData))
            raise(ErrorCode::BadChecksum, m_path + ": page " + std::to_string(_page) + " (offset " +
                                              std::to_string(_page * kPageSize) + ") fails its checksum");
        m_verified |= uint64_t(1) << slot;
    }
    return data;
}

void PagedFile::read(uint64_t _logical, void* _dst, size_t _n)
{
    if (m_mode != Mode::Read)
        raise(ErrorCode::BadState, m_path + ": file is not open for reading");
    // Testing _n first keeps the subtraction from wrapping below zero.
    if (_n > logical_length() || _logical > logical_length() - _n)
        raise(ErrorCode::FileRead, m_path + ": read past the end of the file");
    auto* out = static_cast<uint8_t*>(_dst);
    while (_n > 0) {
        uint64_t page = _logical / kPageData;
        // Reading 10 bytes at offset 1015 takes 5 from page 0 and 5 from page 1, stepping over the
        // checksum between them.
        uint64_t in = _logical % kPageData;
        size_t take = size_t(std::min<uint64_t>(_n, kPageData - in));
        std::memcpy(out, load_page(page) + in, take);
        out += take;
        _n -= take;
        _logical += take;
    }
}

void PagedFile::seal(uint8_t* _page)
{
    store_be32(_page + kPageData, crc32c(_page, kPageData));
}

void PagedFile::write_pages(uint64_t _first, const uint8_t* _data, size_t _pages)
{
    if (_pages == 0)
        return;
    errno = 0;
    if ((m_filePos != _first * kPageSize && seek(m_file, _first * kPageSize) != 0) ||
        std::fwrite(_data, 1, _pages * kPageSize, m_file) != _pages * kPageSize) {
        const int error = errno;
        m_filePos = UINT64_MAX;
        raise(ErrorCode::FileWrite,
              m_path + ": cannot write page " + std::to_string(_first) + system_reason(error));
    }
    m_filePos = (_first + _pages) * kPageSize;
}

void PagedFile::write_pending()
{
    size_t pages = m_pending.size() / kPageSize;
    write_pages(m_written, m_pending.data(), pages);
    m_written += pages;
    m_pending.clear();
}

void PagedFile::flush_page()
{
    // The checksum covers all 1020 data bytes, so a partly filled page is sealed with its zero
    // tail. Clearing the buffer after each page is what makes that tail zero.
    seal(m_page.data());
    m_pending.insert(m_pending.end(), m_page.begin(), m_page.end());
    ++m_pageCount;
    m_fill = 0;
    std::memset(m_page.data(), 0, kPageSize);
    if (m_pending.size() >= kBlockPages * kPageSize)
        write_pending();
}

void PagedFile::append(const void* _src, size_t _n)
{
    if (m_mode != Mode::Write || !m_file)
        raise(ErrorCode::BadState, m_path + ": file is not open for writing");
    auto* in = static_cast<const uint8_t*>(_src);
    while (_n > 0) {
        size_t take = size_t(std::min<uint64_t>(_n, kPageData - m_fill));
        std::memcpy(m_page.data() + m_fill, in, take);
        m_fill += take;
        in += take;
        _n -= take;
        if (m_fill == kPageData)
            flush_page();
    }
}

void PagedFile::pad_to(uint64_t _alignment)
{
    static const uint8_t zeros[64] = {};
    while (logical_length() % _alignment != 0)
        append(zeros, 1);
}

void PagedFile::overwrite(uint64_t _logical, const void* _src, size_t _n)
{
    if (m_mode != Mode::Write || !m_file)
        raise(ErrorCode::BadState, m_path + ": file is not open for writing");
    if (_n > logical_length() || _logical > logical_length() - _n)
        raise(ErrorCode::FileWrite, m_path + ": overwrite past the end");
    auto* in = static_cast<const uint8_t*>(_src);
    while (_n > 0) {
        uint64_t page = _logical / kPageData;
        uint64_t off = _logical % kPageData;
        size_t take = size_t(std::min<uint64_t>(_n, kPageData - off));
        if (page == m_pageCount) {
            std::memcpy(m_page.data() + off, in, take); // still in the page being filled
        } else if (page >= m_written) {
            uint8_t* p = m_pending.data() + (page - m_written) * kPageSize; // not yet on disk
            std::memcpy(p + off, in, take);
            seal(p);
        } else {
            // The page is on disk and its checksum needs all its data, so it is read whole,
            // changed, sealed and written back. The position is marked unknown because C requires
            // a seek between reading and writing the same stream.
            write_pending();
            uint8_t buf[kPageSize];
            m_filePos = UINT64_MAX;
            errno = 0;
            if (seek(m_file, page * kPageSize) != 0 || std::fread(buf, 1, kPageSize, m_file) != kPageSize)
                raise(ErrorCode::FileWrite,
                      m_path + ": cannot re-read page " + std::to_string(page) + system_reason(errno));
            std::memcpy(buf + off, in, take);
            seal(buf);
            write_pages(page, buf, 1);
            m_filePos = UINT64_MAX; // the next write seeks again
        }
        in += take;
        _n -= take;
        _logical += take;
    }
}

void PagedFile::close()
{
    if (!m_file)
        return;
    // A partly filled page is written at its full size; data that ended exactly at a page boundary
    // gets no extra page.
    if (m_mode == Mode::Write) {
        if (m_fill > 0)
            flush_page();
        write_pending();
    }
    // Buffered data may fail to be written as late as here, so both results count and the first
    // reason is reported. m_file is cleared before raising so that the destructor does not close
    // it again.
    errno = 0;
    bool ok = std::fflush(m_file) == 0;
    int error = errno;
    ok = std::fclose(m_file) == 0 && ok;
    error = error != 0 ? error : errno;
    m_file = nullptr;
    if (!ok)
        raise(ErrorCode::FileWrite, m_path + ": cannot finish the file" + system_reason(error));
}

} // namespace E57
} // namespace Noxa
