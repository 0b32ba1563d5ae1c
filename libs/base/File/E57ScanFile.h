#pragma once
// An E57 file opened once for reading its scans: its pages are verified and its XML parsed when it
// is opened, however many of its "/data3D" entries are read afterwards, so that a file of thousands
// of scans is read in time linear in its size. The scans come from the file as it was opened, even
// when the file on disk is replaced meanwhile. E57Reader::get_scan reads one scan through it.
// What a scan becomes is described in E57Support.h (E57Reader) and E57FieldReader.h.

#include <cstdint>
#include <memory>
#include <string>

#include "e57/Node.h"

namespace Noxa {

class RangeData;

namespace E57 {
class ImageFile;
}

class E57ScanFile
{
public:
    E57ScanFile();
    ~E57ScanFile();
    E57ScanFile(const E57ScanFile&) = delete;
    E57ScanFile& operator=(const E57ScanFile&) = delete;

    // Opens the file and counts its scans (0 when it has no "/data3D"); false, with an ERROR line and
    // the reason in `error`, when it cannot be read or its "/data3D" is no list of scans.
    bool open(const std::string& path, std::string* error = nullptr);
    bool is_open() const { return bool(m_file); }
    // Whether the open file has "/data3D" at all (a file without it holds no scans).
    bool has_scan_list() const { return m_hasData3D; }
    uint64_t scan_count() const { return m_count; }
    // Reads entry `index` of "/data3D" into `scan` (not cleared first); false with a log line and
    // the reason in `error` on failure. A failed scan leaves the file open for the others.
    bool read_scan(int32_t index, RangeData& scan, std::string* error = nullptr);
    void close();

private:
    std::string m_path;
    std::unique_ptr<E57::ImageFile> m_file;
    E57::Node m_data3D;
    bool m_hasData3D = false;
    uint64_t m_count = 0;
};

} // namespace Noxa
