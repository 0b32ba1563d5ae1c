/*
 * Opens an E57 file to read it or to build a new one. Reading checks the 48-byte header and parses
 * the XML section into the node tree; blobs are fetched later through the offsets in their nodes.
 * Writing reserves room for the header, appends sections as they come and leaves the XML and the
 * header to close(), because both depend on what was appended before. A non-null m_file means the
 * file is open, and m_openWriters bars other sections while a compressed vector is being written.
 * Stored offsets are physical while reads and appends use logical ones, hence the conversions.
 */
#include "e57/ImageFile.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "e57/E57Exception.h"
#include "e57/XmlTree.h"
#include "platform/system/ReplacingFile.h"

namespace Noxa {
namespace E57 {
namespace {

constexpr size_t kHeaderSize = 48;

// Assembles the value byte by byte, so neither the alignment of p nor the host byte order matters:
// the bytes 01 02 00 00 give 513.
template <class T> T load_le(const uint8_t* p)
{
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= T(p[i]) << (8 * i);
    return v;
}

template <class T> void store_le(uint8_t* p, T v)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = uint8_t(uint64_t(v) >> (8 * i));
}

// Walks the tree with an explicit stack, so nesting depth costs heap rather than call stack. The
// root has no parent and vector children are named by position, so neither is checked. An element
// "a:b" passes only if "a" is among the extensions.
void check_prefixes(const NodeData& d, const Extensions& ext)
{
    std::vector<const NodeData*> stack{&d};
    while (!stack.empty()) {
        const NodeData* n = stack.back();
        stack.pop_back();
        auto colon = n->name.find(':');
        if (colon != std::string::npos && n->parent && n->parent->type != NodeType::Vector) {
            std::string prefix = n->name.substr(0, colon);
            bool known = false;
            for (auto& e : ext)
                known = known || e.first == prefix;
            if (!known)
                raise(ErrorCode::BadNode, "element \"" + n->name + "\" uses an undeclared extension prefix");
        }
        for (auto& c : n->children)
            stack.push_back(c.get());
    }
}

} // namespace

ImageFile::ImageFile(const std::string& _path, Mode _mode) : m_path(_path), m_mode(_mode)
{
    if (_mode == Mode::Read) {
        m_file = std::make_unique<PagedFile>(_path, PagedFile::Mode::Read);
        read_header_and_xml();
    } else {
        Platform::remove_regular_file(_path + ".tmp");
        m_target = std::make_unique<Platform::ReplacingFile>(_path);
        if (!m_target->open())
            raise(ErrorCode::FileOpen, m_target->error());
        m_file = std::make_unique<PagedFile>(m_target->temporary(), m_target->descriptor());
        // These zero bytes claim logical offsets 0 to 47, so later sections start behind the
        // header and close() can overwrite it in place.
        uint8_t zeros[kHeaderSize] = {};
        m_file->append(zeros, kHeaderSize); // the header is written by close()
        m_root = Node::structure();
    }
}

// After close() or cancel() m_file is null and nothing happens here. A close() that raised before
// releasing m_file still ends in cancel().
ImageFile::~ImageFile()
{
    if (m_mode == Mode::Write && m_file)
        cancel();
}

void ImageFile::read_header_and_xml()
{
    uint8_t h[kHeaderSize];
    m_file->read(0, h, kHeaderSize);
    if (std::memcmp(h, "ASTM-E57", 8) != 0)
        raise(ErrorCode::BadSignature, m_path);
    m_header.major = load_le<uint32_t>(h + 8);
    m_header.minor = load_le<uint32_t>(h + 12);
    m_header.physicalLength = load_le<uint64_t>(h + 16);
    m_header.xmlPhysicalOffset = load_le<uint64_t>(h + 24);
    m_header.xmlLogicalLength = load_le<uint64_t>(h + 32);
    m_header.pageSize = load_le<uint64_t>(h + 40);
    if (m_header.major != 1)
        raise(ErrorCode::BadVersion, m_path + ": version " + std::to_string(m_header.major));
    // The offset conversions take no page size argument, so a file with another page size could
    // not be addressed.
    if (m_header.pageSize != kPageSize)
        raise(ErrorCode::BadHeader, m_path + ": page size " + std::to_string(m_header.pageSize));
    if (m_header.physicalLength != m_file->physical_length())
        raise(ErrorCode::BadHeader, m_path + ": header says " + std::to_string(m_header.physicalLength) +
                                        " bytes, file has " + std::to_string(m_file->physical_length()));
    uint64_t xmlStart = physical_to_logical(m_header.xmlPhysicalOffset);
    uint64_t avail = m_file->logical_length();
    // The start is tested against avail first, so the subtraction cannot wrap. With avail 1000 and
    // start 900, a length of 200 exceeds the remaining 100 and raises, and no sum of two file
    // values can overflow.
    if (xmlStart < kHeaderSize || xmlStart > avail || m_header.xmlLogicalLength > avail - xmlStart ||
        m_header.xmlLogicalLength == 0)
        raise(ErrorCode::BadHeader, m_path + ": XML section outside the file");
    // The length is already bounded by the file's own logical length, so a false header cannot
    // force a larger allocation.
    std::vector<char> xml(m_header.xmlLogicalLength);
    m_file->read(xmlStart, xml.data(), xml.size());
    m_root = parse_xml(xml.data(), xml.size(), m_extensions);
}

// Declaring the same prefix with the same URI again changes nothing; with a different URI it
// raises, so a prefix has one meaning in the file.
void ImageFile::add_extension(const std::string& _prefix, const std::string& _uri)
{
    if (!is_writable())
        raise(ErrorCode::BadState, m_path + ": not open for writing");
    if (_prefix.empty() || _prefix.find(':') != std::string::npos)
        raise(ErrorCode::BadNode, "bad extension prefix \"" + _prefix + "\"");
    for (auto& e : m_extensions) {
        if (e.first == _prefix) {
            if (e.second != _uri)
                raise(ErrorCode::BadNode, "extension prefix \"" + _prefix + "\" already bound");
            return;
        }
    }
    m_extensions.emplace_back(_prefix, _uri);
}

bool ImageFile::extension_uri(const std::string& _prefix, std::string& _uri) const
{
    for (auto& e : m_extensions)
        if (e.first == _prefix) {
            _uri = e.second;
            return true;
        }
    return false;
}

// The reference is valid until close() or cancel(), which destroy the object behind it.
PagedFile& ImageFile::paged_file()
{
    if (!m_file)
        raise(ErrorCode::BadState, m_path + ": file is closed");
    return *m_file;
}

// While the count is above zero, a second writer, write_blob() and close() are refused, so no
// other section can land inside an unfinished one. Each successful call needs one matching
// writer_closed().
void ImageFile::writer_opened()
{
    if (!is_writable())
        raise(ErrorCode::BadState, m_path + ": not open for writing");
    if (m_openWriters > 0)
        raise(ErrorCode::BadState, m_path + ": another compressed vector writer is open");
    ++m_openWriters;
}

void ImageFile::writer_closed()
{
    --m_openWriters;
}

// Must run before close(), as the node's offset is set here. The size has to equal the length
// declared when the node was made.
void ImageFile::write_blob(Node _blob, const void* _data, size_t _size)
{
    if (!is_writable())
        raise(ErrorCode::BadState, m_path + ": not open for writing");
    if (m_openWriters > 0)
        raise(ErrorCode::BadState, m_path + ": a compressed vector writer is open");
    if (_blob.type() != NodeType::Blob || int64_t(_size) != _blob.blob_length())
        raise(ErrorCode::BadBuffer, "blob size differs from its declared length");
    m_file->pad_to(4);
    uint64_t start = m_file->logical_length();
    uint8_t h[16] = {};
    h[0] = 0; // blob section
    // The stored length includes the 16-byte section header: a blob of 100 bytes stores 116.
    store_le<uint64_t>(h + 8, 16 + _size);
    m_file->append(h, 16);
    m_file->append(_data, _size);
    _blob.set_file_offset(logical_to_physical(start));
}

void ImageFile::read_blob(Node _blob, uint64_t _start, void* _dst, size_t _size)
{
    if (!m_file || m_mode != Mode::Read)
        raise(ErrorCode::BadState, m_path + ": not open for reading");
    int64_t len = _blob.blob_length();
    // Written as a subtraction so that a huge _size cannot wrap. An empty read exactly at the end
    // of the blob is allowed.
    if (_start > uint64_t(len) || _size > uint64_t(len) - _start)
        raise(ErrorCode::BadBuffer, "read past the end of the blob");
    uint64_t sec = physical_to_logical(_blob.file_offset());
    uint8_t h[16];
    m_file->read(sec, h, 16);
    // A section longer than header plus data is accepted; only a shorter one is an error.
    if (h[0] != 0 || load_le<uint64_t>(h + 8) < 16 + uint64_t(len))
        raise(ErrorCode::BadSection, _blob.path_name() + ": bad blob section header");
    m_file->read(sec + 16 + _start, _dst, _size);
}

void ImageFile::close()
{
    if (!m_file)
        return;
    if (m_mode == Mode::Read) {
        m_file.reset();
        return;
    }
    // This check and the prefix check come before anything is appended, so after either raises the
    // caller can close the writer or declare the prefix and call close() again.
    if (m_openWriters > 0)
        raise(ErrorCode::BadState, m_path + ": a compressed vector writer is still open");
    check_prefixes(*m_root.data(), m_extensions);
    std::string xml = write_xml(m_root, m_extensions);
    m_file->pad_to(4);
    uint64_t xmlStart = m_file->logical_length();
    m_file->append(xml.data(), xml.size());
    // Rounds up to whole pages, since a partly filled last page still takes kPageSize bytes on
    // disk. It has to follow the XML append, which may add pages.
    uint64_t pages = (m_file->logical_length() + kPageData - 1) / kPageData;
    uint8_t h[kHeaderSize] = {};
    std::memcpy(h, "ASTM-E57", 8);
    store_le<uint32_t>(h + 8, 1);
    store_le<uint32_t>(h + 12, 0);
    store_le<uint64_t>(h + 16, pages * kPageSize);
    store_le<uint64_t>(h + 24, logical_to_physical(xmlStart));
    store_le<uint64_t>(h + 32, xml.size());
    store_le<uint64_t>(h + 40, kPageSize);
    m_file->overwrite(0, h, kHeaderSize);
    m_file->close();
    // Released before the commit, so even if the commit fails the file counts as closed and
    // another close() does nothing.
    m_file.reset();
    if (!m_target->commit())
        raise(ErrorCode::FileWrite, m_target->error()); // the target stays as it was
}

void ImageFile::cancel()
{
    if (m_mode != Mode::Write || !m_file)
        return;
    // The file is being discarded, so an error while closing it is dropped and the temporary is
    // still removed below.
    try {
        m_file->close();
    } catch (const E57Exception&) {
    }
    m_file.reset();
    m_target->cancel();
}

} // namespace E57
} // namespace Noxa
