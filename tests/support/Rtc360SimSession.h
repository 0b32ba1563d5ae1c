#pragma once
// Test helpers for the RTC360 library stand-in: a project folder, a fixture that checks that no
// library thread or handle outlives a test, a library session opened and closed the way the
// program does it, and readers that copy library answers into plain values. Header-only; binaries
// that use it link noxa_rtc360.

#include "platform/rtc360/Rtc360Api.h"
#include "platform/rtc360/Rtc360Manifest.h"
#include "platform/rtc360/Rtc360SimulatedProject.h"
#include "platform/rtc360/Rtc360Simulator.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <Eigen/Core>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Noxa {
namespace Rtc360 {
namespace Test {

// A temporary project folder holding a manifest.
struct ProjectFolder
{
    QTemporaryDir dir;
    std::string path() const { return dir.path().toStdString(); }
    explicit ProjectFolder(const Manifest& m)
    {
        std::string error;
        EXPECT_TRUE(write_manifest_folder(path(), m, error)) << error;
    }
};

// Tests start with a clean simulator and end with every thread stopped and every handle released.
class SimulatorTest : public ::testing::Test
{
protected:
    void SetUp() override { Simulator::reset(); }
    void TearDown() override
    {
        Simulator::clear_injected_faults();
        EXPECT_EQ(Simulator::live_thread_count(), 0);
        EXPECT_EQ(Simulator::live_handle_count(), 0u);
    }
};

// A project of one job "Site A" with one setup "Setup 1" at the station, shaped by `shape`.
inline Manifest one_setup_project(const Station& station, const std::function<void(ManifestSetup&)>& shape)
{
    Manifest m;
    ManifestSetup& s = add_setup(add_job(m, "Site A", 1), "Setup 1", 2, station);
    shape(s);
    return m;
}

using SimSession = SimulatedSession;

// The text of a string handle, which is released.
inline std::string take_string(Rtc360_Handle s)
{
    const char* p = Rtc360_Utf8String_Data(s);
    const std::string out = p ? p : "";
    Rtc360_Utf8String_Release(s);
    return out;
}

inline Eigen::Matrix4d to_matrix(const Rtc360_Matrix4x4& r)
{
    Eigen::Matrix4d m;
    for (int i = 0; i < 16; ++i)
        m(i / 4, i % 4) = r.m[i];
    return m;
}

// All uuids of an enumerator, which is released.
inline std::vector<Rtc360_Uuid> take_uuids(Rtc360_Handle e)
{
    std::vector<Rtc360_Uuid> out;
    while (Rtc360_UuidEnumerator_MoveNext(e))
        out.push_back(*Rtc360_UuidEnumerator_Current(e));
    Rtc360_UuidEnumerator_Release(e);
    return out;
}

// The bits of a flag-pack field that lies within one byte.
inline uint32_t read_field(const uint8_t* pack, uint32_t offset, uint32_t size)
{
    return (pack[offset / 8] >> (offset % 8)) & (0xFFu >> (8 - size));
}

// One circle copied out of the library.
struct Circle
{
    uint32_t points = 0;
    int32_t coordinate_format = 0, color_format = 0;
    std::vector<float> coords[3], intensities, colors[3];
    uint32_t color_stride = 0, flag_stride = 0;
    std::vector<uint8_t> flags;
    uint32_t validity[2], saturation[2], mixed[2]; // offset, size

    uint32_t valid(uint32_t p) const { return read_field(&flags[p * flag_stride], validity[0], validity[1]); }
    uint32_t saturated(uint32_t p) const
    {
        return read_field(&flags[p * flag_stride], saturation[0], saturation[1]);
    }
    uint32_t mixed_pixel(uint32_t p) const { return read_field(&flags[p * flag_stride], mixed[0], mixed[1]); }
};

inline Circle read_circle(Rtc360_Handle c)
{
    Circle out;
    out.points = Rtc360_ScannedCircle_PointCount(c);
    out.coordinate_format = Rtc360_ScannedCircle_CoordinateFormat(c);
    out.color_format = Rtc360_ScannedCircle_ColorFormat(c);
    for (uint32_t k = 0; k < 3; ++k) {
        const float* a = Rtc360_ScannedCircle_Coordinates(c, k);
        out.coords[k].assign(a, a + out.points);
    }
    const float* in = Rtc360_ScannedCircle_Intensities(c);
    out.intensities.assign(in, in + out.points);
    out.color_stride = Rtc360_ScannedCircle_ColorStride(c);
    if (out.color_format == Rtc360_ColorFormat_Float32)
        for (uint32_t k = 0; k < 3; ++k) {
            const uint8_t* bytes = static_cast<const uint8_t*>(Rtc360_ScannedCircle_Color(c, k));
            for (uint32_t p = 0; p < out.points; ++p) {
                float v;
                std::memcpy(&v, bytes + size_t(p) * out.color_stride, sizeof(v));
                out.colors[k].push_back(v);
            }
        }
    out.flag_stride = Rtc360_ScannedCircle_FlagPackStride(c);
    const uint8_t* f = Rtc360_ScannedCircle_FlagPacks(c);
    out.flags.assign(f, f + size_t(out.points) * out.flag_stride);
    out.validity[0] = Rtc360_FlagPack_ValidityOffsetInBits(c);
    out.validity[1] = Rtc360_FlagPack_ValiditySizeInBits(c);
    out.saturation[0] = Rtc360_FlagPack_SaturationOffsetInBits(c);
    out.saturation[1] = Rtc360_FlagPack_SaturationSizeInBits(c);
    out.mixed[0] = Rtc360_FlagPack_MixedPixelProbabilityOffsetInBits(c);
    out.mixed[1] = Rtc360_FlagPack_MixedPixelProbabilitySizeInBits(c);
    return out;
}

// Every circle of a scan (plain or colourised); the enumerator and circles are released.
inline std::vector<Circle> read_scan(const SimSession& s, const Rtc360_Uuid& setup, bool colorized)
{
    std::vector<Circle> out;
    const Rtc360_Handle e = colorized ? Rtc360_ImportWorkflow_GetColorizedScan(s.workflow, &setup)
                                      : Rtc360_ImportWorkflow_GetScan(s.workflow, &setup);
    EXPECT_EQ(Rtc360_Api_GetLastError(), 0);
    while (Rtc360_ScanCircleEnumerator_MoveNext(e)) {
        const Rtc360_Handle c = Rtc360_ScanCircleEnumerator_Current(e);
        EXPECT_EQ(Rtc360_Api_GetLastError(), 0);
        out.push_back(read_circle(c));
        Rtc360_ScannedCircle_Release(c);
    }
    Rtc360_ScanCircleEnumerator_Release(e);
    return out;
}

} // namespace Test
} // namespace Rtc360
} // namespace Noxa
