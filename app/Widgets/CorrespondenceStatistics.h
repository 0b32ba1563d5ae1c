#pragma once
// How well one registered scan fits its neighbours: the mean and sample deviation of the distances
// between its matched points and their partners, and which share of its probing samples found a
// partner. Undefined values (no correspondence, a single one, no undeleted sample) are NaN, never
// the result of a division by zero.

#include <cstdint>
#include <string>

namespace Noxa {

class Scan;

struct ScanStat
{
    int scanIndex = 0;
    double meanError = 0.0;
    double deviation = 0.0;    // with n - 1 in the denominator
    uint64_t overlapCount = 0; // undeleted probing samples whose point has a correspondence
    uint64_t sampleCount = 0;  // undeleted probing samples
    bool hasData = false;      // the scan holds correspondences (possibly none)

    // overlapCount * 100 / sampleCount; NaN without samples.
    double overlapPercent() const;
};

// The record of a scan with id `scanIndex`; hasData stays false when it holds no correspondences.
// Correspondence and sample indices outside the registration cloud are ignored.
ScanStat compute_scan_stat(const Scan& scan, int scanIndex);

enum class TrafficLight { Green, Yellow, Red };

// Below 0.02 m green, below 0.6 m yellow, else (and NaN) red.
TrafficLight error_light(double meanError);
// Above 30 % green, above 10 % yellow, else (and NaN) red.
TrafficLight overlap_light(double percent);

// "0.020m ( 0.010m )"; "n/a" stands for an undefined value.
std::string error_text(const ScanStat& stat);
// "42 %", or "n/a" without samples.
std::string overlap_text(const ScanStat& stat);

} // namespace Noxa
