/*
 * Holds a detail level for each ring distance, filled from a preset or from text such as
 * "(0,0),(1,2),(2,4)", where each tuple names a level and the last ring that uses it. Parsing
 * replaces the rings but leaves the switches and the record mode alone. After a failed parse the
 * rings hold the tuples read before the bad one; text without brackets gives no rings and
 * succeeds.
 */
#include "gl/OpenGL/LODStops.h"

#include <iostream>

#include <QString>
#include <QStringList>

namespace Noxa {

namespace {

const char* const kWrongBracketing =
    "LODStops::set_from_string: wrong braketing: use (lod1,dist1),(lod2,dist2) ...";
const char* const kCloseBeforeOpen = "LODStops::set_from_string: ) before ( ?";
const char* const kNothingBetween =
    "LODStops::set_from_string: nothing between brackets: use (lod1,dist1),(lod2,dist2) ...";
const char* const kIntegerTuples = "LODStops::set_from_string: use integer touples.";
const char* const kOutOfRange = "LODStops::set_from_string: level and ring distance must be 0 or more, "
                                "the distance below 1048576.";

bool fail(const char* message)
{
    std::cerr << message << std::endl;
    return false;
}

} // namespace

LODStops::LODStops()
{
    set_preset(2);
}

void LODStops::set_preset(int mode)
{
    rings.clear();
    max_level = 0;
    occlusion_switch = false;
    visibility_threshold = 0.0001;
    frustum_switch = true;
    if (mode == 2) {
        rings = {0, 1, 1, 2, 2};
        ring_switch = true;
        gamma_switch = true;
        record_mode = 2;
    } else {
        // Any mode other than 1 and 2 ends up as mode 0.
        ring_switch = false;
        gamma_switch = false;
        record_mode = mode == 1 ? 1 : 0;
    }
}

void LODStops::clear()
{
    rings.clear();
    max_level = 0;
}

bool LODStops::set_from_string(const std::string& input, bool verbose)
{
    clear();
    QString text = QString::fromStdString(input).simplified();
    // Blanks go entirely, so "( 1 , 2 )" reads as "(1,2)".
    text.remove(QLatin1Char(' '));
    for (;;) {
        const int open = text.indexOf(QLatin1Char('('));
        const int close = text.indexOf(QLatin1Char(')'));
        if (open < 0 && close < 0)
            break;
        if (open < 0 || close < 0)
            return fail(kWrongBracketing);
        // Empty brackets give 0 here, and a ")" ahead of the "(" gives a negative number.
        if (close - open - 1 < 1)
            return fail(kCloseBeforeOpen);
        const QStringList parts = text.mid(open + 1, close - open - 1).split(QLatin1Char(','));
        if (parts.size() != 2)
            return fail(kNothingBetween);
        bool lod_ok = false, dist_ok = false;
        const int lod = parts[0].toInt(&lod_ok, 10);
        const int dist = parts[1].toInt(&dist_ok, 10);
        if (!lod_ok || !dist_ok)
            return fail(kIntegerTuples);
        if (lod < 0 || dist < 0 || dist >= kMaxRings)
            return fail(kOutOfRange);
        // Only added rings get the level: (0,0),(1,2),(2,4) grows {0} to {0,1,1} and then
        // {0,1,1,2,2}. Distances should rise, since a smaller one cuts off rings already set and
        // an equal one changes nothing.
        rings.resize(size_t(dist) + 1, lod);
        // A comma left in front is passed over by the next search for "(".
        text = text.mid(close + 1);
        if (text.isEmpty())
            break;
    }
    if (verbose)
        print();
    return true;
}

void LODStops::print() const
{
    std::cout << "LOD Stops: " << max_level << std::endl;
    if (rings.empty())
        return;
    size_t first = 0;
    // r runs one past the last ring so that the final run is printed too; {0,1,1,2,2} prints rings
    // 0 - 0, 1 - 2 and 3 - 4.
    for (size_t r = 1; r <= rings.size(); ++r) {
        if (r < rings.size() && rings[r] == rings[first])
            continue;
        std::cout << "\tRing " << first << " - Ring " << r - 1 << ": Level " << rings[first] << std::endl;
        first = r;
    }
    std::cout << "\tRing " << rings.size() << " - Border: max level " << std::endl;
}

} // namespace Noxa
