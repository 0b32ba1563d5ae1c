#pragma once
// An E57 file opened for reading or writing: its header, its element tree and its binary sections.
// Reading verifies every page checksum and treats every size in the file as untrusted.
// Writing goes to a uniquely named temporary file beside the target (Platform::ReplacingFile: never
// through a link) that close() renames over the target; a file dropped without close() leaves the
// target as it was and nothing behind. Opening for writing also removes a "<path>.tmp" that an
// interrupted write of older versions left (only a regular file of that name).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e57/Node.h"
#include "e57/PagedFile.h"

namespace Noxa {
namespace Platform {
class ReplacingFile;
}
namespace E57 {

constexpr const char* kE57Namespace = "http://www.astm.org/COMMIT/E57/2010-e57-v1.0";

struct FileHeader
{
    uint32_t major = 1;
    uint32_t minor = 0;
    uint64_t physicalLength = 0;
    uint64_t xmlPhysicalOffset = 0;
    uint64_t xmlLogicalLength = 0;
    uint64_t pageSize = kPageSize;
};

class ImageFile
{
public:
    enum class Mode { Read, Write };

    ImageFile(const std::string& _path, Mode _mode);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    bool is_open() const { return bool(m_file); }
    bool is_writable() const { return m_mode == Mode::Write && m_file; }
    const std::string& path() const { return m_path; }
    const FileHeader& header() const { return m_header; }
    Node root() const { return m_root; }

    // Extension namespaces: a prefix ("nor") and its URI, written as xmlns:prefix on the root.
    void add_extension(const std::string& _prefix, const std::string& _uri);
    bool extension_uri(const std::string& _prefix, std::string& _uri) const;
    const std::vector<std::pair<std::string, std::string>>& extensions() const { return m_extensions; }

    // Blobs: write the bytes of an attached blob node once (write mode); read a range of them.
    void write_blob(Node _blob, const void* _data, size_t _size);
    void read_blob(Node _blob, uint64_t _start, void* _dst, size_t _size);

    // Write mode: write the XML section and the header, then rename the file into place.
    // Read mode: release the file. Safe to call twice.
    void close();
    // Write mode: drop the unfinished file.
    void cancel();

    // Used by the compressed-vector reader and writer.
    PagedFile& paged_file();
    void writer_opened();
    void writer_closed();

private:
    void read_header_and_xml();
    std::string build_xml() const;

    std::string m_path;
    Mode m_mode;
    std::unique_ptr<Platform::ReplacingFile> m_target; // write mode
    std::unique_ptr<PagedFile> m_file;
    FileHeader m_header;
    Node m_root;
    std::vector<std::pair<std::string, std::string>> m_extensions;
    int m_openWriters = 0;
};

} // namespace E57
} // namespace Noxa
