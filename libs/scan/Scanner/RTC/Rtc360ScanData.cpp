// A setup's scan, received circle by circle into a structured scan at the chosen reduction.

#include "scan/Scanner/RTC/Rtc360Import.h"

#include "platform/log/Log.h"
#include "platform/rtc360/Rtc360Api.h"
#include "platform/system/HighResTimer.h"
#include "scan/Scanner/RTC/Rtc360Calls.h"
#include "scan/Scanner/RTC/Rtc360ScanGrid.h"
#include "scan/Scanner/RTC/Rtc360Session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace Noxa {

using namespace Rtc360;
using namespace Rtc360Calls;

namespace {

// What the circles of one receive share: RetrievePoints sets up the grid, read_circle fills in the
// mixed-pixel size and counts mismatches.
struct ReceiveState
{
    uint64_t columns = 0, rows = 0; // the reduced grid
    // H is the full circle length of the raster. k must be at least 1, as it is used as a divisor
    // and as a loop step.
    uint64_t H = 0, k = 1;
    int64_t mixed_size = -1; // read at the first processed circle
    uint64_t mismatched_circles = 0;
};

// The last failure of each kind inside a circle; logged once after the receive.
struct ReceiveMessages
{
    std::string library, standard, unknown;
};

// The arrays and layout of one circle, each query checked.
struct CircleArrays
{
    int32_t coordinate_format = 0;
    int32_t color_format = 0;
    uint32_t points = 0;
    // Borrowed from the library: nothing here frees them, and receive_circle is done with them
    // before the circle is released.
    const float* coords[3] = {nullptr, nullptr, nullptr};
    const float* intensities = nullptr;
    const uint8_t* packs = nullptr;
    uint32_t stride = 0;
    Rtc360FlagField validity, saturation, mixed;
};

// Gathers and validates the circle's layout before anything is written to the scan. A missing
// array or a flag field that does not fit the stride throws here, and the circle's column keeps
// its invalid marks.
CircleArrays read_circle(Rtc360_Handle circle, ReceiveState& st)
{
    CircleArrays a;
    a.coordinate_format = checked(Rtc360_ScannedCircle_CoordinateFormat(circle));
    a.color_format = checked(Rtc360_ScannedCircle_ColorFormat(circle));
    a.points = checked(Rtc360_ScannedCircle_PointCount(circle));
    for (uint32_t i = 0; i < 3; ++i)
        a.coords[i] = checked(Rtc360_ScannedCircle_Coordinates(circle, i));
    a.intensities = checked(Rtc360_ScannedCircle_Intensities(circle));
    a.packs = checked(Rtc360_ScannedCircle_FlagPacks(circle));
    a.stride = checked(Rtc360_ScannedCircle_FlagPackStride(circle));
    a.validity = {checked(Rtc360_FlagPack_ValidityOffsetInBits(circle)),
                  checked(Rtc360_FlagPack_ValiditySizeInBits(circle))};
    a.saturation = {checked(Rtc360_FlagPack_SaturationOffsetInBits(circle)),
                    checked(Rtc360_FlagPack_SaturationSizeInBits(circle))};
    a.mixed.offset = checked(Rtc360_FlagPack_MixedPixelProbabilityOffsetInBits(circle));
    // -1 stands for not yet read. One query serves the whole receive, and RetrievePoints later
    // writes the value to the scan's header.
    if (st.mixed_size < 0)
        st.mixed_size = checked(Rtc360_FlagPack_MixedPixelProbabilitySizeInBits(circle));
    a.mixed.size = uint32_t(st.mixed_size);

    if (!a.coords[0] || !a.coords[1] || !a.coords[2] || !a.intensities || !a.packs)
        throw std::runtime_error("Missing scan circle data.");
    if (!a.validity.fits(a.stride) || !a.saturation.fits(a.stride) || !a.mixed.fits(a.stride))
        throw std::runtime_error("Unexpected flag pack layout.");
    // A circle of another length than the raster height is read as far as both reach.
    if (a.points != st.H)
        ++st.mismatched_circles;
    return a;
}

// The rows of a circle that are kept: p = 0, k, 2k, ... below both the circle's length and the
// reduced grid.
uint64_t kept_points_end(const CircleArrays& a, const ReceiveState& st)
{
    // The bound st.rows * st.k keeps p / k below rows, so no write reaches the next column. With H
    // = 10, 9 points, k = 4 and rows = 2 the end is 8, and points 0 and 4 are kept.
    return std::min<uint64_t>(std::min<uint64_t>(st.H, a.points), st.rows * st.k);
}

void copy_colors(Rtc360_Handle circle, const CircleArrays& a, RangeData& scan, uint64_t column,
                 const ReceiveState& st)
{
    // A circle without float colours is no failure: the function returns and receive_circle goes
    // on to copy its points.
    if (a.color_format != Rtc360_ColorFormat_Float32) {
        // a scan without colours delivers its circles without a colour format
        if (a.color_format != Rtc360_ColorFormat_None)
            std::cerr << "Unsupported color format: " << a.color_format << std::endl;
        return;
    }
    const uint8_t* channels[3];
    for (uint32_t i = 0; i < 3; ++i)
        channels[i] = static_cast<const uint8_t*>(checked(Rtc360_ScannedCircle_Color(circle, i)));
    if (!channels[0] || !channels[1] || !channels[2])
        return;
    // Requested only once a circle delivers all three float channels, so a scan without colours
    // gets no colour array here.
    scan.add_standard(RangeData::kRGB32);
    if (checked(Rtc360_ScannedCircle_ColorStride(circle)) != sizeof(float))
        throw std::runtime_error("Unexpected color value layout.");
    if (column >= st.columns)
        return;
    std::vector<Vec3f>& rgb = scan.rgb32();
    const uint64_t end = kept_points_end(a, st);
    for (uint64_t p = 0; p < end; p += st.k) {
        // The scan is stored column by column: with rows = 100 and k = 2, point 6 of column 3
        // lands at 3 * 100 + 3 = 303.
        Vec3f& out = rgb[column * st.rows + p / st.k];
        // Each channel is an array of its own, held as bytes; memcpy fetches the float without
        // asking for an aligned address.
        for (int i = 0; i < 3; ++i)
            std::memcpy(&out[i], channels[i] + p * sizeof(float), sizeof(float));
    }
}

void copy_points(const CircleArrays& a, RangeData& scan, uint64_t column, const ReceiveState& st)
{
    const bool spherical = a.coordinate_format == Rtc360_CoordinateFormat_Spherical;
    // The arrays are requested before the references to them are taken below.
    scan.add_standard(spherical ? RangeData::kSphericalCoords : RangeData::kCartesianCoords);
    scan.add_standard(RangeData::kIntensities);
    scan.add_standard(RangeData::kMixedPixelProbabilityBits);
    if (column >= st.columns)
        return;
    std::vector<Vec3f>& coords = spherical ? scan.spherical_coords() : scan.cartesian_coords();
    std::vector<float>& intensities = scan.intensities();
    std::vector<unsigned char>& mixed = scan.mixed_pixel_probability_bits();
    std::vector<unsigned char>& status = scan.status_bits();
    const uint64_t end = kept_points_end(a, st);
    for (uint64_t p = 0; p < end; p += st.k) {
        const size_t n = column * st.rows + p / st.k;
        const float c0 = a.coords[0][p], c1 = a.coords[1][p], c2 = a.coords[2][p];
        coords[n] = spherical ? rtc360_spherical_point(c0, c1, c2) : Vec3f(c0, c1, c2);
        intensities[n] = a.intensities[p];
        // There is one pack of `stride` bytes per point. The two status bits have opposite senses:
        // a nonzero saturation field sets kStatusSaturated, a zero validity field sets
        // kStatusInvalid. A valid point thereby loses the mark that RetrievePoints set in advance.
        const uint8_t* pack = a.packs + p * a.stride;
        RangeData::set_status_bit(status[n], RangeData::kStatusSaturated, a.saturation.read(pack) != 0);
        RangeData::set_status_bit(status[n], RangeData::kStatusInvalid, a.validity.read(pack) == 0);
        mixed[n] = a.mixed.read(pack);
    }
}

// Circle c, which is taken; a failure costs only this circle and is kept as its kind's message.
void receive_circle(Rtc360_Handle circle, RangeData& scan, uint64_t c, ReceiveState& st, ReceiveMessages& m)
{
    try {
        // The order matters: only copy_points lifts the invalid marks, and it runs last, so a
        // circle whose layout or colours fail stays marked invalid as a whole.
        const CircleArrays a = read_circle(circle, st);
        copy_colors(circle, a, scan, c / st.k, st);
        copy_points(a, scan, c / st.k, st);
    } catch (const Rtc360Exception& e) {
        // Rtc360Exception is itself a std::exception, so its handler has to stand first to be
        // reached.
        m.library = std::string("RTC360 Api exception during point receive: ") + e.what();
    } catch (const std::exception& e) {
        m.standard = std::string("RTC360 std exception during point receive: ") + e.what();
    } catch (...) {
        m.unknown = "RTC360 unknown exeption during point receive";
    }
}

void write_grid_header(RangeData& scan, const Rtc360_ScanRaster& raster, const Rtc360_ScanWindow& window,
                       uint64_t k, uint64_t columns, uint64_t rows)
{
    const double W = raster.width, H = raster.height, to_degrees = 180.0 / M_PI;
    // an empty raster has no angular steps
    const double per_column = W > 0 ? window.horizontalExtentInRad / W : 0.0;
    const double per_row = H > 0 ? window.verticalExtentInRad / H : 0.0;
    scan.header.setString("scanner", "RTC360");
    scan.header.setInt("numRows", int64_t(rows));
    scan.header.setInt("numColumns", int64_t(columns));
    // Keeping every k-th circle widens the angle between neighbouring columns k times, and
    // likewise for rows: a step of 0.001 rad becomes 0.004 rad at k = 4.
    scan.header.setDouble("dAzimuth", double(k) * per_column);
    scan.header.setDouble("dElevation", double(k) * per_row);
    scan.header.setDouble("fieldOfViewWidthDeg", double(columns) * per_column * to_degrees);
    scan.header.setDouble("fieldOfViewHeightDeg", double(rows) * per_row * to_degrees);
}

} // namespace

bool Rtc360Import::readScanData(const Project& project, int job, int setup, const RangeDataPtr& scan,
                                bool colourised, uint64_t reduction)
{
    // The arguments are checked before a session is opened.
    const SetupRef ref = find_setup(project, job, setup);
    if (!scan || reduction < 1)
        throw std::invalid_argument("readScanData: no scan or a reduction factor below 1");
    Rtc360Session session(project.dir);
    const Rtc360_Handle workflow = session.workflow();
    NOXA_LOG_F(INFO, "Retrieving scan data for setup %s", uuid_text(ref.setup_uuid).c_str());
    const Rtc360_ScanRaster raster = checked(Rtc360_ImportWorkflow_GetScanRaster(workflow, &ref.setup_uuid));
    const Rtc360_ScanWindow window = checked(Rtc360_ImportWorkflow_GetScanWindow(workflow, &ref.setup_uuid));

    const uint64_t k = reduction;
    const uint64_t columns = rtc360_reduced_size(raster.width, k),
                   rows = rtc360_reduced_size(raster.height, k);
    if (k != 1)
        NOXA_LOG_S(INFO) << "Reducing cloud resolution: " << raster.width << " x " << raster.height << " -> "
                         << columns << " x " << rows;
    // Clearing and sizing come before RetrievePoints, which throws when the number of points
    // differs from columns * rows.
    scan->clear();
    scan->resize(columns * rows);
    write_grid_header(*scan, raster, window, k, columns, rows);

    enable_hardware_acceleration(workflow);
    // Declared after the session, so an exception releases the enumerator first; owned before
    // check_step, so a failure there does not leak it.
    ScopedHandle circles(colourised ? Rtc360_ImportWorkflow_GetColorizedScan(workflow, &ref.setup_uuid)
                                    : Rtc360_ImportWorkflow_GetScan(workflow, &ref.setup_uuid),
                         Rtc360_ScanCircleEnumerator_Release);
    check_step("Error occurred while retrieving scan data.");
    RetrievePoints(circles.get(), *scan, raster.width, raster.height, k);
    // The enumerator has to go before the session it came from is closed.
    circles.release();
    session.close();
    return true;
}

void Rtc360Import::RetrievePoints(Rtc360_Handle enumerator, RangeData& scan, uint64_t W, uint64_t H,
                                  uint64_t k)
{
    ReceiveState st;
    st.H = H;
    // A factor of 0 is raised to 1, since the divisions and the modulo below use st.k.
    st.k = std::max<uint64_t>(k, 1);
    st.columns = rtc360_reduced_size(W, st.k);
    st.rows = rtc360_reduced_size(H, st.k);
    if (scan.num_points() != st.columns * st.rows)
        throw std::invalid_argument("RetrievePoints: the scan is not sized to the reduced grid");
    // Every point starts as invalid, so circles that never arrive, fail or end early leave their
    // cells marked.
    for (unsigned char& s : scan.status_bits())
        s = uint8_t(s | RangeData::kStatusInvalid);
    std::cout << "RetrievePoints" << std::endl;

    ReceiveMessages messages;
    uint64_t c = 0;
    Platform::Stopwatch total;
    while (Rtc360_ScanCircleEnumerator_MoveNext(enumerator)) {
        const Rtc360_Handle circle = checked(Rtc360_ScanCircleEnumerator_Current(enumerator));
        Platform::Stopwatch timer;
        // The circles in between are fetched and released unread. With k = 4, circle 8 fills
        // column 2 and circles 9 to 11 are dropped.
        if (c % st.k == 0)
            receive_circle(circle, scan, c, st, messages);
        // Reached also after a failed circle, as receive_circle lets no exception out. A failed
        // release, by contrast, ends the receive.
        Rtc360_ScannedCircle_Release(circle);
        check_code();
        std::cout << "\rCircle: " << c << " / " << W << "(" << timer.elapsed_ms() << "ms)                  "
                  << std::flush;
        ++c;
    }
    // A wrong count is only reported: absent columns remain invalid, and circles beyond the
    // reduced grid were not copied.
    if (c != W)
        std::cerr << "Circle count not matching horizontal resolution" << std::endl;
    if (st.mismatched_circles) {
        std::cerr << "Point count not matching vertical resolution" << std::endl;
        NOXA_LOG_F(WARNING, "RTC360 scan: %llu circles with a point count other than %llu",
                   static_cast<unsigned long long>(st.mismatched_circles),
                   static_cast<unsigned long long>(H));
    }
    // Still -1 when no circle got as far as the size query.
    scan.header.setInt("mixedPixelProbabilitySizeInBits", st.mixed_size);
    scan.header.setInt("GroupedBy", 1);
    std::cout << "\nTime for receive: " << total.elapsed_ms() << "ms" << std::endl;
    // Gives at most three lines, one for each kind of failure, however many circles failed.
    for (const std::string* text : {&messages.library, &messages.standard, &messages.unknown})
        if (!text->empty())
            NOXA_LOG_F(ERROR, "%s", text->c_str());
}

} // namespace Noxa
