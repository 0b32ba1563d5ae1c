#pragma once
// A scan read from a range-data file made ready to be drawn or written: high-dynamic-range colours
// tone-mapped into 8-bit ones (the settings for scan colours), a scan without colours coloured from
// its intensities (the heat-map scale), and spherical coordinates turned into Cartesian ones. The
// cloud loader and the exports take the same step; only their log lines differ.

namespace Noxa {

class RangeData;

// Who prepares the scan: the log lines name the use.
enum class RangeDataUse {
    Display, // the cloud loader: a warning when the scan stays without colours
    Export,  // the exports: also the tone-mapping operator and the colour and coordinate steps
};

// Tone mapping (removes "RGB32" and "Y16UV8"), colours from intensities, then Cartesian coordinates
// (removes the spherical ones). False when the Cartesian coordinates cannot be computed (a warning
// is logged); a scan that stays without colours is only warned about.
bool prepare_range_data(RangeData& scan, RangeDataUse use);

// The scan's header as indented JSON on standard output.
void print_header(const RangeData& scan);

} // namespace Noxa
