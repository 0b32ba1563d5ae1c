/*
 * Builds a new E57 file in the order open(), add_scan() for each scan, then finish() to keep it or
 * cancel() to drop it. open() fills the root and keeps its two vectors in members; add_scan() lets
 * an E57ScanEntry check, build and write one scan and then appends its node to "data3D". An
 * E57Exception from the E57 layer is caught here and becomes a log line, a text in m_error and a
 * false result.
 */
#include "base/File/E57Support.h"

#include <random>
#include <sstream>

#include "base/File/E57Log.h"
#include "base/File/E57ScanEntry.h"
#include "base/SplatCloud/RangeData.h"
#include "e57/E57Exception.h"
#include "e57/ImageFile.h"
#include "platform/log/Log.h"

namespace Noxa {

namespace {

// The scan's property slots on the detail log.
void log_properties(const RangeData& _scan)
{
    if (kE57Detail > Log::current_verbosity_cutoff())
        return;
    const PointPropContainter& props = _scan.properties();
    std::ostringstream text;
    text << "# Properties: " << props.size();
    // A slot can be empty: it counts in the size above but gets no line, and the others keep their
    // slot number.
    for (size_t i = 0; i < props.size(); ++i)
        if (const PointPropertyBase* p = props.property(i))
            text << "\n\tProperty " << i << ": " << p->name();
    Log::log_text(kE57Detail, __FILE__, __LINE__, text.str());
}

} // namespace

E57Writer::E57Writer(GuidSource _guids) : m_guids(std::move(_guids))
{
}

E57Writer::~E57Writer()
{
    cancel();
}

// cancel() runs after success and failure alike. It leaves m_error alone, so error() still gives
// the reason of a failed close.
bool E57Writer::finish()
{
    bool ok = true;
    if (m_file) {
        try {
            m_file->close();
        } catch (const E57::E57Exception& e) {
            m_error = e.what();
            NOXA_LOG_S(ERROR) << "Error while finishing E57 file " << m_file->path() << ": " << m_error;
            ok = false;
        }
    }
    cancel(); // nothing is left to drop after a successful close
    return ok;
}

void E57Writer::cancel()
{
    m_images2D = E57::Node();
    m_data3D = E57::Node();
    if (m_file)
        m_file->cancel();
    m_file.reset();
}

std::string E57Writer::random_guid()
{
    static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::random_device device;
    std::mt19937 rng(device());
    // Both bounds are included: 0 to 35 index the 36 characters, so 10 gives 'A' and 35 gives 'Z'.
    std::uniform_int_distribution<int> pick(0, 35);
    // The loop leaves four of the 36 dashes in place, which gives groups of 8, 4, 4, 4 and 12
    // characters.
    std::string g(36, '-');
    for (size_t i = 0; i < g.size(); ++i)
        if (i != 8 && i != 13 && i != 18 && i != 23)
            g[i] = kChars[pick(rng)];
    return g;
}

bool E57Writer::open(const std::string& path)
{
    m_error.clear();
    try {
        m_file = std::make_unique<E57::ImageFile>(path, E57::ImageFile::Mode::Write);
        E57::Node root = m_file->root();
        root.set("formatName", E57::Node::string("ASTM E57 3D Imaging Data File"));
        root.set("guid", E57::Node::string(m_guids()));
        root.set("versionMajor", E57::Node::integer(1));
        root.set("versionMinor", E57::Node::integer(0));
        m_data3D = E57::Node::vector(true);
        root.set("data3D", m_data3D);
        m_images2D = E57::Node::vector(true);
        root.set("images2D", m_images2D);
        return true;
    } catch (const E57::E57Exception& e) {
        // Back to the state without a file, so that a later add_scan() is refused.
        m_images2D = E57::Node();
        m_data3D = E57::Node();
        m_file.reset();
        m_error = e.what();
        NOXA_LOG_S(ERROR) << "Could not create E57 file " << path << ": " << m_error;
        return false;
    }
}

bool E57Writer::add_scan(RangeData& scan, std::string& guid)
{
    m_stopped = false;
    m_error.clear();
    if (!m_file || m_data3D.is_null()) {
        m_error = "no file is open";
        return false;
    }
    log_properties(scan);
    // Either of the two coordinate properties will do. Computed ones stay in the scan even when
    // check() refuses it afterwards.
    if (!scan.has(RangeData::kCartesianCoords) && !scan.has(RangeData::kCartesiandCoords) &&
        !scan.add_cartesian_coords()) {
        m_error = "unable to compute cartesian coordinates";
        NOXA_LOG_F(ERROR, "Unable to compute cartesian coordinates");
        return false;
    }
    try {
        E57ScanEntry entry(scan);
        if (!entry.check()) {
            m_error = "the scan's grid or grouping does not fit its points (see the log)";
            return false;
        }
        const std::string id = m_guids();
        entry.build(id);
        if (!entry.write(*m_file, m_block_check)) {
            m_stopped = true;
            m_error = "stopped";
            return false;
        }
        // Appended only after its points are written, so a stopped or failed scan gets no entry in
        // "data3D"; `guid` too is set only on success.
        m_data3D.append(entry.node());
        guid = id;
        return true;
    } catch (const E57::E57Exception& e) {
        m_error = e.what();
        NOXA_LOG_S(ERROR) << "Could not write a scan to E57 file " << m_file->path() << ": " << m_error;
        return false;
    }
}

} // namespace Noxa
