// The binary point file of one scan.

#include "platform/recap/RecapProjectFiles.h"
#include "platform/system/RegularQFile.h"
#include "platform/system/ReplacingFile.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Noxa {
namespace Recap {

namespace {

// The reader compares all eight bytes, so a file that differs in any one of them is refused before
// its other fields are used.
constexpr char kMagic[8] = {'N', 'X', 'R', 'C', 'S', 'C', 'N', '1'};
// 24 bytes in all: the magic, the attributes, the coordinate type and the point count, in that
// order. What follows them is taken as point data, so a change to the header must also be made
// here.
constexpr qint64 kHeaderBytes = 8 + 4 + 4 + 8;

static_assert(sizeof(RCVector3T<double>) == 24 && sizeof(RCVector4T<unsigned char>) == 4,
              "point arrays are written as they lie in memory");

// Size of one point summed over the arrays its attributes select: position, colour and intensity
// give 24 + 4 + 1 = 29. Unknown bits add nothing, so the reader has to refuse them separately.
uint64_t bytes_per_point(uint32_t attributes)
{
    uint64_t b = 0;
    if (attributes & RCAttributePosition)
        b += sizeof(RCVector3T<double>);
    if (attributes & RCAttributeColor)
        b += sizeof(RCVector4T<unsigned char>);
    if (attributes & RCAttributeIntensity)
        b += 1;
    if (attributes & RCAttributeRowIndex)
        b += 4;
    if (attributes & RCAttributeColumnIndex)
        b += 4;
    return b;
}

// Writes the arrays of a scan file block by block and asks `go_on` after each block.
class BlockWriter
{
public:
    BlockWriter(Platform::ReplacingFile& f, uint64_t total, const ScanFileBlockCheck& go_on)
        : m_file(f), m_total(total), m_go_on(go_on)
    {
    }
    template <class T> bool write_array(const RCBuffer<T>& values)
    {
        const char* bytes = reinterpret_cast<const char*>(values.data());
        const size_t size = values.size() * sizeof(T);
        // An array without values skips the loop and succeeds. The check also runs after the last
        // block, so a stop asked for there still makes the call return false.
        for (size_t at = 0; at < size && !m_stopped; at += kScanFileBlockBytes) {
            const size_t n = std::min(kScanFileBlockBytes, size - at);
            if (!m_file.write(bytes + at, n))
                return false;
            m_done += n;
            // The fraction covers all arrays together: 100 points with position and colour make
            // 2800 bytes, so the end of the positions reports 2400 / 2800, about 0.86. Without a
            // check the writer never stops.
            m_stopped = m_go_on && !m_go_on(m_total ? double(m_done) / double(m_total) : 1.0);
        }
        return !m_stopped;
    }
    bool stopped() const { return m_stopped; }

private:
    Platform::ReplacingFile& m_file;
    const uint64_t m_total;
    // Held by reference, like the file, so both must outlive the writer.
    const ScanFileBlockCheck& m_go_on;
    uint64_t m_done = 0;
    bool m_stopped = false;
};

template <class T> bool read_array(QFile& f, uint64_t n, RCBuffer<T>& values)
{
    // Allocates for the whole count at once, so the caller must have checked `n` against the file
    // size first.
    values.resize(size_t(n));
    const qint64 bytes = qint64(n * sizeof(T));
    return bytes == 0 || f.read(reinterpret_cast<char*>(values.data()), bytes) == bytes;
}

} // namespace

bool write_scan_file(const std::string& path, const RCPointBuffer& points, std::string& error,
                     const ScanFileBlockCheck& go_on)
{
    Platform::ReplacingFile f(path);
    const uint32_t attributes = points.attributes();
    const int32_t type = points.coordinateType();
    const uint64_t n = points.size();
    bool ok =
        f.open() && f.write(kMagic, 8) && f.write(&attributes, 4) && f.write(&type, 4) && f.write(&n, 8);
    BlockWriter arrays(f, n * bytes_per_point(attributes), go_on);
    // The file stores no offsets, so this order alone tells the arrays apart, and the reader must
    // keep to it. The first failure or stop skips the rest.
    ok = ok && arrays.write_array(points.positions()) && arrays.write_array(points.colors()) &&
         arrays.write_array(points.intensities()) && arrays.write_array(points.rowIndices()) &&
         arrays.write_array(points.columnIndices());
    // Tested before `ok`, because a stop also makes `ok` false and would otherwise be reported as
    // a write error.
    if (arrays.stopped()) {
        f.cancel();
        error = "cancelled";
        return false;
    }
    if (!ok || !f.commit()) {
        error = "cannot write " + f.error();
        return false;
    }
    return true;
}

bool read_scan_file(const std::string& path, RCPointBuffer& points, std::string& error)
{
    QFile f;
    std::string why;
    if (!Platform::open_regular_qfile(f, path, &why)) {
        error = "cannot open " + path + ": " + why;
        return false;
    }
    char magic[8];
    uint32_t attributes = 0;
    int32_t type = 0;
    uint64_t n = 0;
    if (f.read(magic, 8) != 8 || std::memcmp(magic, kMagic, 8) != 0 ||
        f.read(reinterpret_cast<char*>(&attributes), 4) != 4 ||
        f.read(reinterpret_cast<char*>(&type), 4) != 4 || f.read(reinterpret_cast<char*>(&n), 8) != 8) {
        error = path + " is not a scan file";
        return false;
    }
    const uint64_t per_point = bytes_per_point(attributes);
    // Cannot go below zero, since the full header has just been read.
    const uint64_t payload = uint64_t(f.size() - kHeaderBytes);
    // The position test comes before the division and ensures a divisor of at least 24. Dividing
    // first also keeps the product from overflowing. With 29 bytes per point and a payload of
    // 2900, a count of 101 fails the division test, 99 fails the product test, and only 100
    // passes.
    if ((attributes & ~kAllAttributes) != 0 || !(attributes & RCAttributePosition) ||
        (type != RCCoordinateCartesian && type != RCCoordinateSpherical) || n > payload / per_point ||
        n * per_point != payload) {
        error = path + " is damaged: its header does not match its size";
        return false;
    }
    // Filled apart from `points`, which is replaced only at the end, so a failed read leaves the
    // caller's buffer as it was.
    RCPointBuffer read;
    read.setCoordinateType(type);
    for (uint32_t bit = 1; bit <= RCAttributeColumnIndex; bit <<= 1)
        if (attributes & bit)
            read.addAttribute(bit);
    RCBuffer<RCVector3T<double>> positions;
    RCBuffer<RCVector4T<unsigned char>> colors;
    RCBuffer<unsigned char> intensities;
    RCBuffer<unsigned int> rows, columns;
    // Positions need no test, as the header check demands them. Each other array is read only when
    // its bit is set; reading an absent one would take the bytes of the next.
    bool ok = read_array(f, n, positions);
    ok = ok && (!(attributes & RCAttributeColor) || read_array(f, n, colors));
    ok = ok && (!(attributes & RCAttributeIntensity) || read_array(f, n, intensities));
    ok = ok && (!(attributes & RCAttributeRowIndex) || read_array(f, n, rows));
    ok = ok && (!(attributes & RCAttributeColumnIndex) || read_array(f, n, columns));
    if (!ok) {
        error = path + " is truncated";
        return false;
    }
    read.resize(size_t(n));
    read.setPositions(positions);
    if (attributes & RCAttributeColor)
        read.setColors(colors);
    if (attributes & RCAttributeIntensity)
        read.setIntensities(intensities);
    if (attributes & RCAttributeRowIndex)
        read.setRowIndices(rows);
    if (attributes & RCAttributeColumnIndex)
        read.setColumnIndices(columns);
    points = std::move(read);
    return true;
}

} // namespace Recap
} // namespace Noxa
