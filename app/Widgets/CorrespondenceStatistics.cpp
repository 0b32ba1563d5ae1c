/*
 * Measures how well a scan's matched points agree with their partners and turns the figures into
 * texts and traffic lights. compute_scan_stat() fills the record that the text functions read,
 * while the light functions take single values. An undefined figure travels as NaN through all of
 * them and comes out as "n/a" and red.
 */
#include "app/Widgets/CorrespondenceStatistics.h"

#include "app/Data/Scan.h"
#include "base/SplatCloud/SplatData.h"
#include "base/Utils/MatrixUtils.h"

#include <cmath>
#include <limits>
#include <vector>

namespace Noxa {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string number_or_na(double value, const char* unit)
{
    return std::isnan(value) ? std::string("n/a") : to_string_with_precision(value, 3) + unit;
}

} // namespace

double ScanStat::overlapPercent() const
{
    return sampleCount == 0 ? kNaN : double(overlapCount) * 100.0 / double(sampleCount);
}

ScanStat compute_scan_stat(const Scan& scan, int scanIndex)
{
    ScanStat stat;
    stat.scanIndex = scanIndex;
    if (!scan.correspondences)
        return stat;
    // Set even if the list is empty: the scan then counts as having data, with NaN for both error
    // figures.
    stat.hasData = true;

    const RegCloud* reg = scan.regCloud().get();
    const RegCloudData* cloud = reg ? reg->data.get() : nullptr;
    const size_t points = cloud ? size_t(cloud->num_points()) : 0;

    const auto& list = *scan.correspondences;
    std::vector<double> distances;
    distances.reserve(list.size());
    // One flag per cloud point, so a point with several correspondences counts once for the
    // overlap, though each of its distances enters the mean.
    std::vector<bool> matched(points, false);
    for (const auto& c : list) {
        const Vec3d d = c.partner - c.point;
        distances.push_back(d.norm());
        if (c.index >= 0 && uint64_t(c.index) < points)
            matched[size_t(c.index)] = true;
    }

    if (reg) {
        const bool hasStatus = cloud->has_status_bits();
        for (int32_t s : reg->probing_samples) {
            if (s < 0 || size_t(s) >= points)
                continue;
            if (hasStatus && cloud->test_status_bit(size_t(s), SplatDataBase::kStatusRemoved))
                continue;
            // Counted after the skips, so removed samples lower neither side of the ratio: 84
            // matched of 200 remaining samples give 42 percent.
            ++stat.sampleCount;
            if (matched[size_t(s)])
                ++stat.overlapCount;
        }
    }

    const size_t n = distances.size();
    double sum = 0.0;
    for (double d : distances)
        sum += d;
    stat.meanError = n > 0 ? sum / double(n) : kNaN;
    // Distances 0.01 and 0.03 have the mean 0.02 and squares summing to 0.0002; divided by n - 1 =
    // 1, the root is about 0.014. A single distance would divide by zero, hence NaN.
    if (n > 1) {
        double squares = 0.0;
        for (double d : distances)
            squares += (d - stat.meanError) * (d - stat.meanError);
        stat.deviation = std::sqrt(squares / double(n - 1));
    } else {
        stat.deviation = kNaN;
    }
    return stat;
}

TrafficLight error_light(double meanError)
{
    // The limits are strict: 0.02 itself is already yellow and 0.6 red. NaN fails both comparisons
    // and falls through.
    if (meanError < 0.02)
        return TrafficLight::Green;
    if (meanError < 0.6)
        return TrafficLight::Yellow;
    return TrafficLight::Red; // also NaN
}

TrafficLight overlap_light(double percent)
{
    // Strict as well: exactly 30 is yellow and exactly 10 is red.
    if (percent > 30.0)
        return TrafficLight::Green;
    if (percent > 10.0)
        return TrafficLight::Yellow;
    return TrafficLight::Red; // also NaN
}

std::string error_text(const ScanStat& stat)
{
    return number_or_na(stat.meanError, "m") + " ( " + number_or_na(stat.deviation, "m") + " )";
}

std::string overlap_text(const ScanStat& stat)
{
    const double p = stat.overlapPercent();
    return std::isnan(p) ? std::string("n/a") : to_string_with_precision(p, 0) + " %";
}

} // namespace Noxa
