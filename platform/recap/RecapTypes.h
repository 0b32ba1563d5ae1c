#pragma once
// The value types of our point-cloud project export library: result codes, UTF-8 strings, small
// vectors and matrices, typed buffers, the metadata and options of one scan, and the statuses its
// callbacks receive. The library writes a project as a JSON manifest ("<name>.rcp") and one binary
// file per scan (RecapProjectFiles.h); the import session (RecapImportSession.h) drives it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Noxa {
namespace Recap {

// Result of every call. Only RCCodeOk (100) is success; an injected fault may return any other value.
enum RCCode : int32_t {
    RCCodeOk = 100,
    RCCodeFailed = 1,          // unspecified failure
    RCCodeInvalidPath = 2,     // the project path is empty, not "*.rcp", or its folder is missing
    RCCodeFileExists = 3,      // RCFileModeCreateNew on an existing project
    RCCodeInvalidState = 4,    // a call out of order (no open scan, session ended, ...)
    RCCodeInvalidArgument = 5, // metadata or points that do not fit together
    RCCodeWriteFailed = 6,     // a scan file or the manifest could not be written
    RCCodeCancelled = 7,       // the session was dropped before its scans were processed
};

// How a session treats an existing project file.
enum RCFileMode : int32_t {
    RCFileModeOverwrite = 0, // replace it once the new project is complete
    RCFileModeCreateNew = 1, // refuse to start when it exists
};

// Text in UTF-8.
class RCString
{
public:
    RCString() = default;
    RCString(const char* utf8) : m_text(utf8 ? utf8 : "") {}
    RCString(std::string utf8) : m_text(std::move(utf8)) {}
    const char* c_str() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }
    bool empty() const { return m_text.empty(); }
    bool operator==(const RCString& o) const { return m_text == o.m_text; }
    bool operator!=(const RCString& o) const { return m_text != o.m_text; }

private:
    std::string m_text;
};

template <class T> struct RCVector3T
{
    RCVector3T() = default;
    RCVector3T(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
    bool operator==(const RCVector3T& o) const { return x == o.x && y == o.y && z == o.z; }
    T x{}, y{}, z{};
};

template <class T> struct RCVector4T
{
    RCVector4T() = default;
    RCVector4T(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
    bool operator==(const RCVector4T& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    T x{}, y{}, z{}, w{};
};

// A 4 x 4 matrix; the 16 values are kept row by row. Default: identity.
template <class T> class RCMatrix4x4T
{
public:
    RCMatrix4x4T()
    {
        for (int i = 0; i < 16; ++i)
            m[i] = (i % 5 == 0) ? T(1) : T(0);
    }
    // From 16 values given row by row.
    explicit RCMatrix4x4T(const T* rows)
    {
        for (int i = 0; i < 16; ++i)
            m[i] = rows[i];
    }
    T& operator()(int row, int col) { return m[row * 4 + col]; }
    T operator()(int row, int col) const { return m[row * 4 + col]; }
    const T* data() const { return m; }
    bool operator==(const RCMatrix4x4T& o) const
    {
        for (int i = 0; i < 16; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }

private:
    T m[16];
};

// A typed array of values, one per point.
template <class T> class RCBuffer
{
public:
    RCBuffer() = default;
    explicit RCBuffer(size_t n) : m_values(n) {}
    size_t size() const { return m_values.size(); }
    void resize(size_t n) { m_values.resize(n); }
    T& operator[](size_t i) { return m_values[i]; }
    const T& operator[](size_t i) const { return m_values[i]; }
    T* data() { return m_values.data(); }
    const T* data() const { return m_values.data(); }
    const std::vector<T>& values() const { return m_values; }
    std::vector<T>& values() { return m_values; }

private:
    std::vector<T> m_values;
};

// What describes one scan of the project.
struct RCScanMetadata
{
    RCString name;                  // shown in the project; need not be unique
    RCMatrix4x4T<double> transform; // scan to project frame
    bool isStructured = false;      // points form a grid of numRows x numColumns
    uint32_t numRows = 0;
    uint32_t numColumns = 0;
    RCString description; // free text, kept as given
};

// How the library treats the points of one scan. Kept in the project as given.
struct RCScanImportOptions
{
    double pointSpacing = 0.005; // smallest distance between kept points, metres
    bool keepStructure = false;  // keep the grid of a structured scan
    bool filterNoise = true;     // drop isolated points
};

// Progress of a session: the whole project and each scan being processed.
class RCIOStatus
{
public:
    RCIOStatus() = default;
    RCIOStatus(double total, std::vector<std::pair<RCString, double>> scans)
        : m_total(total), m_scans(std::move(scans))
    {
    }
    // Percent of the queued scans' work done, 0 ... 100.
    double getTotalProgress() const { return m_total; }
    // Name and percent of every scan being processed at the moment of the report.
    const std::vector<std::pair<RCString, double>>& getAllProgress() const { return m_scans; }

private:
    double m_total = 0.0;
    std::vector<std::pair<RCString, double>> m_scans;
};

// How one scan ended.
struct RCScanImportStatus
{
    RCString scanName;
    RCCode code = RCCodeOk;
};

// The callbacks are plain functions; the library calls them from its own threads, possibly from
// two at once, until the session has finished or has been dropped.
using RCSessionProgressCallback = void (*)(const RCIOStatus& status);
using RCSessionCompletionCallback = void (*)(RCCode code, const std::vector<RCScanImportStatus>& scans);
using RCScanProgressCallback = void (*)(const RCIOStatus& status);
using RCScanCompletionCallback = void (*)(const RCScanImportStatus& status);

} // namespace Recap
} // namespace Noxa
