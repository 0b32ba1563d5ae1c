// Files written by the E57 layer: read back by the layer itself and by the independent reader
// web-e57 (skipped when node or the package is not installed).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "E57TestUtil.h"
#include "e57/CompressedVectorReader.h"
#include "e57/CompressedVectorWriter.h"
#include "e57/E57Exception.h"
#include "support/TestData.h"
#include "support/WebE57.h"

using namespace Noxa;
namespace NT = Noxa::Test;

namespace {

// The process id keeps test processes that run at the same time from overwriting each other's
// files; within one process the names must differ.
std::string temp_path(const std::string& _name)
{
    return ::testing::TempDir() + "noxa_e57_" + std::to_string(::getpid()) + "_" + _name;
}

// The points are held as parallel arrays in which index i is one point. The row and column arrays
// are filled when grid is set; colours, intensity and invalid state when colour is set. The flags
// and arrays must agree, because add_scan indexes the arrays on the strength of the flags.
struct Scan
{
    std::vector<double> x, y, z; // metres
    std::vector<int32_t> row, col;
    std::vector<uint8_t> r, g, b, invalid;
    std::vector<float> intensity;
    double q[4] = {1, 0, 0, 0}, t[3] = {0, 0, 0};
    // scaled selects scaled integers over doubles for the coordinates, which then have to be whole
    // millimetres within the range that add_scan declares.
    bool grid = false, colour = false, scaled = false;
};

Scan make_grid_scan(int _rows, int _cols, uint32_t _seed)
{
    Scan s;
    s.grid = s.colour = s.scaled = true;
    std::mt19937 rng(_seed);
    // The raw range in add_scan is -100000 to 100000 at 0.001 m, which is 100 m either way, so
    // values up to 50 m fit.
    std::uniform_real_distribution<double> u(-50.0, 50.0);
    for (int c = 0; c < _cols; ++c)
        for (int r = 0; r < _rows; ++r) {
            // Millimetre values so that the scaled integers hold them exactly.
            s.x.push_back(std::round(u(rng) * 1000) / 1000);
            s.y.push_back(std::round(u(rng) * 1000) / 1000);
            // The 2500 m matches the z offset in add_scan: 2512.345 is stored as raw 12345.
            // Without that offset the raw value would be 2512345, far outside the declared range.
            s.z.push_back(std::round(u(rng) * 1000) / 1000 + 2500.0);
            // Rows and columns count from 1, the minimum declared for both index fields.
            s.row.push_back(r + 1);
            s.col.push_back(c + 1);
            s.r.push_back(uint8_t(rng()));
            s.g.push_back(uint8_t(rng()));
            s.b.push_back(uint8_t(rng()));
            // The remainder runs from 0 to 999, so the intensity covers 0.0 to 1.0 with both ends
            // included, as the prototype declares.
            s.intensity.push_back(float(rng() % 1000) / 999.0f);
            s.invalid.push_back(rng() % 17 == 0 ? 1 : 0);
        }
    // The quaternion holds the cosine and sine of half the angle, and for 90 degrees both are
    // sqrt(0.5).
    const double h = std::sqrt(0.5);
    s.q[0] = h;
    s.q[3] = h; // 90 degrees about z
    s.t[0] = 10.5;
    s.t[1] = -3.25;
    s.t[2] = 100.0;
    return s;
}

// Normally distributed values have no fixed bound or step, so this scan leaves scaled off and is
// stored as doubles. Its pose stays the identity.
Scan make_free_scan(int _n, uint32_t _seed)
{
    Scan s;
    std::mt19937 rng(_seed);
    std::normal_distribution<double> u(0.0, 20.0);
    for (int i = 0; i < _n; ++i) {
        s.x.push_back(u(rng));
        s.y.push_back(u(rng));
        s.z.push_back(u(rng));
    }
    return s;
}

E57::Node bounds_struct(const char* const* _names, const double* _values, int _n)
{
    E57::Node st = E57::Node::structure();
    for (int i = 0; i < _n; ++i)
        st.set(_names[i], E57::Node::floating(_values[i]));
    return st;
}

// Writes one scan through chunk buffers that are refilled between write calls.
void add_scan(E57::ImageFile& _f, const Scan& _s, const std::string& _name, size_t _chunk = 7001)
{
    E57::Node scan = E57::Node::structure();
    // The scan is attached to the tree first and filled afterwards. This works because a node is a
    // handle: later set calls on it reach the tree of the file.
    _f.root().get("/data3D").append(scan);
    scan.set("guid", E57::Node::string("{" + _name + "}"));
    scan.set("name", E57::Node::string(_name));
    E57::Node pose = E57::Node::structure();
    scan.set("pose", pose);
    const char* qn[4] = {"w", "x", "y", "z"};
    const char* tn[3] = {"x", "y", "z"};
    pose.set("rotation", bounds_struct(qn, _s.q, 4));
    pose.set("translation", bounds_struct(tn, _s.t, 3));
    E57::Node proto = E57::Node::structure();
    const size_t n = _s.x.size();
    // The writer's buffers point into these vectors, so they keep one size and must not be
    // reallocated before the writer is closed.
    std::vector<double> cx(_chunk), cy(_chunk), cz(_chunk);
    std::vector<int32_t> crow(_chunk), ccol(_chunk);
    std::vector<uint8_t> cr(_chunk), cg(_chunk), cb(_chunk), cinv(_chunk);
    std::vector<float> cint(_chunk);
    std::vector<E57::Buffer> bufs;
    const char* axes[3] = {"cartesianX", "cartesianY", "cartesianZ"};
    std::vector<double>* cxyz[3] = {&cx, &cy, &cz};
    for (int a = 0; a < 3; ++a) {
        // The value is raw * 0.001 + offset, so x and y can hold -100 to 100 m and z 2400 to 2600
        // m.
        if (_s.scaled)
            proto.set(axes[a], E57::Node::scaled_integer(0, -100000, 100000, 0.001, a == 2 ? 2500.0 : 0.0));
        else
            proto.set(axes[a], E57::Node::floating(0.0, E57::FloatPrecision::Double));
        bufs.push_back(E57::Buffer::of(axes[a], cxyz[a]->data(), _chunk, false, true));
    }
    if (_s.grid) {
        // The largest index becomes the declared maximum of the field, so a grid scan needs at
        // least one point. With a single row the range is 1 to 1.
        int32_t rmax = *std::max_element(_s.row.begin(), _s.row.end());
        int32_t cmax = *std::max_element(_s.col.begin(), _s.col.end());
        proto.set("rowIndex", E57::Node::integer(1, 1, rmax));
        proto.set("columnIndex", E57::Node::integer(1, 1, cmax));
        bufs.push_back(E57::Buffer::of("rowIndex", crow.data(), _chunk));
        bufs.push_back(E57::Buffer::of("columnIndex", ccol.data(), _chunk));
    }
    if (_s.colour) {
        const char* cn[3] = {"colorRed", "colorGreen", "colorBlue"};
        std::vector<uint8_t>* cv[3] = {&cr, &cg, &cb};
        for (int c = 0; c < 3; ++c) {
            proto.set(cn[c], E57::Node::integer(0, 0, 255));
            bufs.push_back(E57::Buffer::of(cn[c], cv[c]->data(), _chunk));
        }
        // Single precision matches the float source, so the intensity can later be compared for
        // equality.
        proto.set("intensity", E57::Node::floating(0.0, E57::FloatPrecision::Single, 0.0, 1.0));
        bufs.push_back(E57::Buffer::of("intensity", cint.data(), _chunk));
        proto.set("cartesianInvalidState", E57::Node::integer(0, 0, 2));
        bufs.push_back(E57::Buffer::of("cartesianInvalidState", cinv.data(), _chunk));
    }
    // The prototype is complete at this point, with one buffer for each of its fields, before the
    // vector and its writer are built from it.
    E57::Node points = E57::Node::compressed_vector(proto, E57::Node::vector(true));
    scan.set("points", points);
    E57::CompressedVectorWriter w(_f, points, bufs);
    for (size_t at = 0; at < n; at += _chunk) {
        // The last block may be shorter: 20467 points in chunks of 7001 give blocks of 7001, 7001
        // and 6465.
        size_t k = std::min(_chunk, n - at);
        for (size_t i = 0; i < k; ++i) {
            cx[i] = _s.x[at + i];
            cy[i] = _s.y[at + i];
            cz[i] = _s.z[at + i];
            if (_s.grid) {
                crow[i] = _s.row[at + i];
                ccol[i] = _s.col[at + i];
            }
            if (_s.colour) {
                cr[i] = _s.r[at + i];
                cg[i] = _s.g[at + i];
                cb[i] = _s.b[at + i];
                cint[i] = _s.intensity[at + i];
                cinv[i] = _s.invalid[at + i];
            }
        }
        // The first k entries of each buffer are handed over. The next round overwrites them, so
        // the writer has to be done with them when this call returns.
        w.write(k);
    }
    // The section is finished here, before the next scan starts its own and before the file is
    // closed.
    w.close();
}

void write_file(const std::string& _path, const std::vector<Scan>& _scans)
{
    E57::ImageFile f(_path, E57::ImageFile::Mode::Write);
    E57::Node root = f.root();
    root.set("formatName", E57::Node::string("ASTM E57 3D Imaging Data File"));
    root.set("guid", E57::Node::string("{TEST-FILE}"));
    root.set("versionMajor", E57::Node::integer(1));
    root.set("versionMinor", E57::Node::integer(0));
    // add_scan looks up "/data3D" to append to it, so the vector must exist before the loop.
    root.set("data3D", E57::Node::vector(true));
    // The node is written although it stays empty: expect_same looks it up, and the independent
    // reader refuses files without it.
    root.set("images2D", E57::Node::vector(true));
    for (size_t i = 0; i < _scans.size(); ++i)
        add_scan(f, _scans[i], "scan" + std::to_string(i));
    f.close();
}

} // namespace

namespace {

// Reads every field of every scan back and compares with what was written, value for value.
void expect_same(const std::string& _path, const std::vector<Scan>& _scans)
{
    E57::ImageFile f(_path, E57::ImageFile::Mode::Read);
    // A failed ASSERT in a helper leaves the helper but not the calling test, which carries on
    // with its next step.
    ASSERT_EQ(f.root().get_string("formatName"), "ASTM E57 3D Imaging Data File");
    ASSERT_EQ(f.root().get("/data3D").child_count(), int64_t(_scans.size()));
    EXPECT_EQ(f.root().get("/images2D").child_count(), 0);
    for (size_t i = 0; i < _scans.size(); ++i) {
        const Scan& s = _scans[i];
        E57::Node scan = f.root().get("/data3D").child(int64_t(i));
        EXPECT_EQ(scan.get_string("name"), "scan" + std::to_string(i));
        // The pose values are compared for equality, so these doubles must survive being stored
        // without any rounding.
        EXPECT_EQ(scan.get_float("pose/rotation/w"), s.q[0]);
        EXPECT_EQ(scan.get_float("pose/translation/y"), s.t[1]);
        auto v = NT::read_all_fields(f, scan.get("points"));
        // Equal lengths are checked first because the loop indexes the columns with the point
        // numbers of the source scan.
        ASSERT_EQ(v["cartesianX"].size(), s.x.size());
        for (size_t k = 0; k < s.x.size(); ++k) {
            // A scaled coordinate is recomputed from its integer and can differ in the last bits.
            // The tolerance of 1e-9 m is far below the millimetre step.
            ASSERT_NEAR(v["cartesianX"][k], s.x[k], 1e-9) << k;
            ASSERT_NEAR(v["cartesianY"][k], s.y[k], 1e-9) << k;
            ASSERT_NEAR(v["cartesianZ"][k], s.z[k], 1e-9) << k;
            if (s.grid) {
                ASSERT_EQ(v["rowIndex"][k], s.row[k]);
                ASSERT_EQ(v["columnIndex"][k], s.col[k]);
            }
            if (s.colour) {
                ASSERT_EQ(v["colorRed"][k], s.r[k]);
                ASSERT_EQ(v["colorGreen"][k], s.g[k]);
                ASSERT_EQ(v["colorBlue"][k], s.b[k]);
                ASSERT_EQ(v["intensity"][k], double(s.intensity[k]));
                ASSERT_EQ(v["cartesianInvalidState"][k], s.invalid[k]);
            }
        }
    }
}

// Walks the data packets of a compressed vector in the written file.
void expect_packets_within_limits(const std::string& _path)
{
    E57::ImageFile f(_path, E57::ImageFile::Mode::Read);
    E57::PagedFile& pf = f.paged_file();
    E57::Node points = f.root().get("/data3D/0/points");
    // Offsets stored in the file are physical and include the checksum of each page. Logical
    // positions leave those out, so packet lengths can simply be added up.
    uint64_t start = E57::physical_to_logical(points.file_offset());
    uint8_t h[32];
    pf.read(start, h, 32);
    uint64_t len = 0, data = 0;
    // Bytes 8 to 15 hold the section length and bytes 16 to 23 the offset of the data, both with
    // the lowest byte first: 0x00 0x01 followed by zeros reads as 256.
    for (int i = 0; i < 8; ++i)
        len |= uint64_t(h[8 + i]) << (8 * i);
    for (int i = 0; i < 8; ++i)
        data |= uint64_t(h[16 + i]) << (8 * i);
    uint64_t at = E57::physical_to_logical(data);
    int packets = 0;
    while (at < start + len) {
        uint8_t p[4];
        pf.read(at, p, 4);
        // The packet stores its length minus one in 16 bits, so 0xFF 0xFF means 65536. The added
        // one also makes each step at least 1, so the walk ends.
        uint64_t plen = uint64_t(p[2] | (p[3] << 8)) + 1;
        // Type 1 is a data packet; an index packet in the section would fail here.
        EXPECT_EQ(p[0], 1);
        EXPECT_LE(plen, 65536u);
        EXPECT_EQ(plen % 4, 0u);
        at += plen;
        ++packets;
    }
    // The last packet must end exactly where the section does. Stopping beyond it would mean that
    // a length is wrong.
    EXPECT_EQ(at, start + len);
    EXPECT_GT(packets, 3);
}

} // namespace

TEST(E57Write, RoundTripThroughOwnReader)
{
    // The three scans cover 20467 scaled grid points, 30001 free points in doubles, and a single
    // point whose row and column fields have the range 1 to 1 and so need no bits at all.
    std::vector<Scan> scans = {make_grid_scan(97, 211, 1), make_free_scan(30001, 2), make_grid_scan(1, 1, 3)};
    const std::string path = temp_path("roundtrip.e57");
    write_file(path, scans);
    expect_same(path, scans);
    expect_packets_within_limits(path);
    std::remove(path.c_str());
}

TEST(E57Write, ReadBackByIndependentReader)
{
    std::string why;
    if (!NT::web_e57_available(why))
        GTEST_SKIP() << why;
    std::vector<Scan> scans = {make_grid_scan(53, 97, 7), make_free_scan(5000, 8)};
    const std::string path = temp_path("webe57.e57");
    write_file(path, scans);
    std::vector<std::vector<double>> rows;
    ASSERT_TRUE(NT::web_e57_points(path, rows));
    // The rows of all scans arrive in one list, so this index runs on from one scan to the next
    // and must not be reset.
    size_t lines = 0;
    for (const Scan& s : scans) {
        const double W = s.q[0], X = s.q[1], Y = s.q[2], Z = s.q[3];
        const double R[3][3] = {{W * W + X * X - Y * Y - Z * Z, 2 * (X * Y - W * Z), 2 * (X * Z + W * Y)},
                                {2 * (X * Y + W * Z), W * W - X * X + Y * Y - Z * Z, 2 * (Y * Z - W * X)},
                                {2 * (X * Z - W * Y), 2 * (Y * Z + W * X), W * W - X * X - Y * Y + Z * Z}};
        for (size_t k = 0; k < s.x.size(); ++k) {
            // The invalid array is empty in scans without colour, so the colour flag has to be
            // tested first.
            if (s.colour && s.invalid[k])
                continue; // the viewer drops invalid points
            ASSERT_LT(lines, rows.size()) << "missing point " << k;
            const std::vector<double>& got = rows[lines];
            ASSERT_GE(got.size(), s.colour ? 6u : 3u);
            const double p[3] = {s.x[k], s.y[k], s.z[k]};
            for (int r = 0; r < 3; ++r)
                ASSERT_NEAR(got[size_t(r)], R[r][0] * p[0] + R[r][1] * p[1] + R[r][2] * p[2] + s.t[r], 1e-9)
                    << "point " << k;
            if (s.colour) {
                ASSERT_EQ(int(got[3]), s.r[k]);
                ASSERT_EQ(int(got[4]), s.g[k]);
                ASSERT_EQ(int(got[5]), s.b[k]);
            }
            // Skipped points don't reach this line, which keeps the index in step with the rows
            // the reader gave.
            ++lines;
        }
    }
    EXPECT_EQ(lines, rows.size()) << "extra output";
    // The free scan gives 5000 rows by itself, so a larger count shows that points of the grid
    // scan came through too.
    EXPECT_GT(lines, 5000u);
    std::remove(path.c_str());
}
