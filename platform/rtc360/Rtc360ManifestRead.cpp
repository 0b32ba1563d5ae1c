/*
 * Turns the JSON text of a project manifest into a Manifest, and answers the setup values that
 * depend on both the listed fields and the fault block. read_manifest_folder finds and loads the
 * file and hands its text to parse_manifest, which walks down from the root through read_job and
 * read_setup to the readers of single records. One JsonFields object is passed to all of these
 * readers and holds the error message, and one set of uuids is shared by jobs and setups. Readers
 * write into structs that already hold the defaults, so an absent optional key leaves its default
 * in place. The first reader to return false ends the walk, and the caller's Manifest is replaced
 * only after the whole text has passed.
 */
#include "platform/rtc360/Rtc360Manifest.h"

#include "platform/rtc360/Rtc360Uuid.h"
#include "platform/rtc360/detail/CallNames.h"
#include "platform/rtc360/detail/JsonFields.h"
#include "platform/scene/PinholeCamera.h"
#include "platform/system/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <limits>
#include <set>

namespace Noxa {
namespace Rtc360 {

using detail::JsonFields;

namespace {

// Each side may reach 100000, but the product is limited separately: 100000 x 500 gives exactly
// 50000000 points and passes, while 100000 x 501 is refused.
constexpr uint64_t kMaxRasterSide = 100000;
constexpr uint64_t kMaxScanPoints = 50000000;
constexpr uint64_t kMaxImageSide = 20000;
// 67108864 pixels. A square image at the full side limit, 20000 x 20000 = 400000000, is refused by
// this bound although both sides pass theirs.
constexpr uint64_t kMaxImagePixels = 64ull << 20;
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// Bound for numbers that have no natural range of their own, such as altitudes, headings and GNSS
// values.
constexpr double kHuge = 1e12;

// Fills out.calls from an object keyed by call name. A value is either a bare code or an object
// with "code" and an optional "after": 17 fails from the first call on, while {"code": 9, "after":
// 3} lets three calls succeed and fails the fourth. Used for all three levels, so the accepted
// names do not depend on whether the entry belongs to the project, a job or a setup.
bool read_call_faults(JsonFields& f, const QJsonValue& v, const std::string& path, FaultBlock& out)
{
    QJsonObject calls;
    if (!f.object(v, path, calls))
        return false;
    for (auto it = calls.begin(); it != calls.end(); ++it) {
        const std::string name = it.key().toStdString();
        const std::string at = JsonFields::join(path, name);
        // A misspelt name would otherwise give a fault that never fires, and a test relying on it
        // would pass for the wrong reason.
        if (!detail::is_known_call(name))
            return f.fail(at, "unknown call");
        CallFault fault;
        int64_t code = 0;
        if (it.value().isObject()) {
            const QJsonObject o = it.value().toObject();
            if (!f.only_keys(o, at, {"code", "after"}) || !f.require(o, "code", at) ||
                !f.int_value(o, "code", at, kInt32Min, kInt32Max, code) ||
                !f.uint_value(o, "after", at, 0, std::numeric_limits<uint64_t>::max(), fault.after))
                return false;
        } else {
            // The bare code is wrapped in a one-key object so that it goes through the same
            // integer and range check as the long form. fault.after keeps its 0.
            QJsonObject wrap;
            wrap.insert(QStringLiteral("code"), it.value());
            if (!f.int_value(wrap, "code", path, kInt32Min, kInt32Max, code))
                return false;
        }
        // Checked after both forms have met, so no stored fault carries code 0, which is also
        // CallFault's default.
        if (code == 0)
            return f.fail(at, "a fault needs a non-zero error code");
        fault.code = int32_t(code);
        out.calls[name] = fault;
    }
    return true;
}

// Reads [width, height] for the image-size fault. The numbers arrive as doubles, so whole values
// and the limits are checked here before the casts: [2000, 1500] passes, [2000.5, 1500] does not.
// w and h are written only when the pair is accepted, hence both are set or neither is.
bool read_image_size(JsonFields& f, const QJsonValue& v, const std::string& path, uint32_t& w, uint32_t& h)
{
    double wh[2];
    if (!f.numbers(v, path, 2, wh))
        return false;
    if (wh[0] < 1 || wh[1] < 1 || wh[0] > kMaxImageSide || wh[1] > kMaxImageSide ||
        wh[0] != std::floor(wh[0]) || wh[1] != std::floor(wh[1]) || wh[0] * wh[1] > double(kMaxImagePixels))
        return f.fail(path, "expected a width and a height from 1 to " + std::to_string(kMaxImageSide) +
                                " with at most " + std::to_string(kMaxImagePixels) + " pixels");
    w = uint32_t(wh[0]);
    h = uint32_t(wh[1]);
    return true;
}

// Reads the fault block of a setup, the only level that accepts more than "calls". The numeric
// limits also keep the "not given" markers out of the file where they would be ambiguous:
// circleCount starts at 0, so -1 can only mean an absent key, and the strides start at 4 and 1, so
// 0 can only mean the same.
bool read_setup_faults(JsonFields& f, const QJsonObject& o, const std::string& path, FaultBlock& out)
{
    if (!f.only_keys(o, path,
                     {"calls", "circleCount", "circlePoints", "colorStride", "flagPackStride", "imageSize",
                      "invalidEvery"}))
        return false;
    if (o.contains("calls") && !read_call_faults(f, o.value("calls"), JsonFields::join(path, "calls"), out))
        return false;
    // A circleCount of 0 is a real setting, a scan that delivers no circles. invalidEvery is the
    // exception among the markers: 0 may be written and equals leaving the key out.
    if (!f.int_value(o, "circleCount", path, 0, 10000000, out.circleCount) ||
        !f.small_uint(o, "colorStride", path, 4, 64, out.colorStride) ||
        !f.small_uint(o, "flagPackStride", path, 1, 64, out.flagPackStride) ||
        !f.small_uint(o, "invalidEvery", path, 0, 1000000000, out.invalidEvery))
        return false;
    if (o.contains("imageSize") &&
        !read_image_size(f, o.value("imageSize"), JsonFields::join(path, "imageSize"), out.imageWidth,
                         out.imageHeight))
        return false;
    if (o.contains("circlePoints")) {
        QJsonArray list;
        if (!f.array(o.value("circlePoints"), JsonFields::join(path, "circlePoints"), list))
            return false;
        for (int i = 0; i < list.size(); ++i) {
            const std::string at = JsonFields::index(JsonFields::join(path, "circlePoints"), i);
            QJsonObject e;
            uint32_t circle = 0, points = 0;
            // Both keys are required because a default would quietly change circle 0 or empty a
            // circle.
            if (!f.object(list[i], at, e) || !f.only_keys(e, at, {"circle", "points"}) ||
                !f.require(e, "circle", at) || !f.require(e, "points", at) ||
                !f.small_uint(e, "circle", at, 0, 10000000, circle) ||
                !f.small_uint(e, "points", at, 0, 1000000, points))
                return false;
            // Assignment, not insertion: when a circle is listed twice, the later entry wins. A
            // count may be 0, and it may exceed the raster height, up to 1000000.
            out.circlePoints[circle] = points;
        }
    }
    return true;
}

// Fault block of the project or of a job. A setup-only key such as "circleCount" is refused here
// instead of being ignored. No "faults" key at all is fine and leaves the block empty.
bool read_calls_only_faults(JsonFields& f, const QJsonObject& parent, const std::string& path,
                            FaultBlock& out)
{
    if (!parent.contains("faults"))
        return true;
    QJsonObject o;
    const std::string at = JsonFields::join(path, "faults");
    if (!f.object(parent.value("faults"), at, o) || !f.only_keys(o, at, {"calls"}))
        return false;
    return !o.contains("calls") || read_call_faults(f, o.value("calls"), JsonFields::join(at, "calls"), out);
}

// Reads the required uuid and claims it in `seen`. The set spans the whole manifest, so a setup
// may not reuse the uuid of its job, of another job or of a setup elsewhere.
bool read_uuid(JsonFields& f, const QJsonObject& o, const std::string& path, std::set<std::string>& seen,
               Rtc360_Uuid& out)
{
    std::string text;
    if (!f.require(o, "uuid", path) || !f.text(o, "uuid", path, text))
        return false;
    if (!uuid_from_text(text, out))
        return f.fail(JsonFields::join(path, "uuid"),
                      "expected the form xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx");
    // The key is the text made back from the parsed value, so two spellings that parse to the same
    // uuid count as repeated. The message quotes the spelling in the file.
    if (!seen.insert(uuid_to_text(out)).second)
        return f.fail(JsonFields::join(path, "uuid"), "repeated uuid " + text);
    return true;
}

// Offset and size are in bits and each keeps its default when left out, so {"offset": 8} for
// "validity" gives a one-bit field at bit 8. The limits keep offset + size at 543 or less, so the
// sums made from them cannot overflow. Overlapping fields are accepted.
bool read_flag_field(JsonFields& f, const QJsonObject& o, const char* key, const std::string& path,
                     FlagField& out)
{
    if (!o.contains(QLatin1String(key)))
        return true;
    QJsonObject e;
    const std::string at = JsonFields::join(path, key);
    return f.object(o.value(QLatin1String(key)), at, e) && f.only_keys(e, at, {"offset", "size"}) &&
           f.small_uint(e, "offset", at, 0, 511, out.offset) && f.small_uint(e, "size", at, 1, 32, out.size);
}

// Reads one image. Its pose comes in one of two forms, a full matrix or a viewing direction with a
// position, and ends up as the same camera-to-scanner matrix in out.pose.
bool read_image(JsonFields& f, const QJsonValue& v, const std::string& path, ManifestImage& out)
{
    QJsonObject o;
    if (!f.object(v, path, o) ||
        !f.only_keys(o, path,
                     {"width", "height", "pixelFormat", "focalLength", "principalPoint", "pose", "heading",
                      "pitch", "position", "sampleStep"}) ||
        !f.small_uint(o, "width", path, 1, kMaxImageSide, out.width) ||
        !f.small_uint(o, "height", path, 1, kMaxImageSide, out.height) ||
        !f.small_uint(o, "sampleStep", path, 1, 4096, out.sampleStep) ||
        !f.number(o, "focalLength", path, 1e-3, 1e6, out.focalLength))
        return false;
    // Widened before multiplying, and tested once both sides are known, since either may come from
    // the file or from the default.
    if (uint64_t(out.width) * out.height > kMaxImagePixels)
        return f.fail(path, "more than " + std::to_string(kMaxImagePixels) + " pixels");
    // int_value writes 64-bit integers, so the format passes through a temporary that starts at
    // the default and survives an absent key. Any 32-bit value is taken, including ones that are
    // no known pixel format.
    int64_t format = out.pixelFormat;
    if (!f.int_value(o, "pixelFormat", path, kInt32Min, kInt32Max, format))
        return false;
    out.pixelFormat = int32_t(format);
    if (o.contains("principalPoint")) {
        double p[2];
        if (!f.numbers(o.value("principalPoint"), JsonFields::join(path, "principalPoint"), 2, p))
            return false;
        out.principalPoint = Eigen::Vector2d(p[0], p[1]);
    }
    // One of the three keys is enough to choose the viewing form. Mixing it with "pose" is refused
    // because neither could take precedence without ignoring part of the file.
    const bool looks = o.contains("heading") || o.contains("pitch") || o.contains("position");
    if (looks && o.contains("pose"))
        return f.fail(path, "give either \"pose\" or \"heading\", \"pitch\" and \"position\"");
    // With neither form given, the identity pose stays.
    if (!looks)
        return f.matrix(o, "pose", path, out.pose);
    // The keys not given count as zero: "heading": 90 alone is a level view from the scanner's
    // origin. Pitch is limited to straight down and straight up, while heading may run over a full
    // turn.
    double heading = 0.0, pitch = 0.0, position[3] = {0.0, 0.0, 0.0};
    if (!f.number(o, "heading", path, -kHuge, kHuge, heading) ||
        !f.number(o, "pitch", path, -90.0, 90.0, pitch) ||
        (o.contains("position") &&
         !f.numbers(o.value("position"), JsonFields::join(path, "position"), 3, position)))
        return false;
    out.pose = Scene::look_pose(heading, pitch, Eigen::Vector3d(position[0], position[1], position[2]));
    return true;
}

// The two flags and the values are independent: without "values" the three default white points
// stay. When given, the list must hold exactly three entries, as there is no way to replace just
// one of them.
bool read_white_point(JsonFields& f, const QJsonObject& o, const std::string& path,
                      Rtc360_WhitePointInformation& out)
{
    if (!f.only_keys(o, path, {"values", "firstFlag", "secondFlag"}) ||
        !f.boolean(o, "firstFlag", path, out.firstFlag) || !f.boolean(o, "secondFlag", path, out.secondFlag))
        return false;
    if (!o.contains("values"))
        return true;
    QJsonArray values;
    const std::string at = JsonFields::join(path, "values");
    if (!f.array(o.value("values"), at, values))
        return false;
    if (values.size() != 3)
        return f.fail(at, "expected three white points");
    for (int i = 0; i < 3; ++i) {
        double v[4];
        if (!f.numbers(values[i], JsonFields::index(at, i), 4, v, true))
            return false;
        out.values[i] = {float(v[0]), float(v[1]), float(v[2]), float(v[3])};
    }
    return true;
}

// Reads the records whose absence has a meaning of its own. Each is read into a local and assigned
// only when its key is present, so an empty optional still tells "not in the file" from a value
// that happens to be zero or identity.
bool read_optional_records(JsonFields& f, const QJsonObject& o, const std::string& path, ManifestSetup& s)
{
    Eigen::Matrix4d m;
    if (o.contains("tilt")) {
        if (!f.matrix(o, "tilt", path, m))
            return false;
        s.tilt = m;
    }
    if (o.contains("pose")) {
        if (!f.matrix(o, "pose", path, m))
            return false;
        s.pose = m;
    }
    if (o.contains("altitude")) {
        double a = 0.0;
        if (!f.number(o, "altitude", path, -kHuge, kHuge, a))
            return false;
        s.altitude = a;
    }
    // Once the record is present all four numbers are required, since a missing one would be
    // reported as a plausible 0. The same holds for both compass values below.
    if (o.contains("gnss")) {
        QJsonObject g;
        Rtc360_GnssMetadata r{};
        const std::string at = JsonFields::join(path, "gnss");
        if (!f.object(o.value("gnss"), at, g) ||
            !f.only_keys(g, at, {"latitude", "longitude", "altitude", "hdop"}) ||
            !f.require(g, "latitude", at) || !f.require(g, "longitude", at) ||
            !f.require(g, "altitude", at) || !f.require(g, "hdop", at) ||
            !f.number(g, "latitude", at, -kHuge, kHuge, r.latitude) ||
            !f.number(g, "longitude", at, -kHuge, kHuge, r.longitude) ||
            !f.number(g, "altitude", at, -kHuge, kHuge, r.altitude) ||
            !f.number(g, "hdop", at, -kHuge, kHuge, r.hdop))
            return false;
        s.gnss = r;
    }
    if (o.contains("compass")) {
        QJsonObject c;
        Rtc360_CompassMeasurement r{};
        int64_t accuracy = 0;
        const std::string at = JsonFields::join(path, "compass");
        if (!f.object(o.value("compass"), at, c) || !f.only_keys(c, at, {"angle", "accuracy"}) ||
            !f.require(c, "angle", at) || !f.require(c, "accuracy", at) ||
            !f.number(c, "angle", at, -kHuge, kHuge, r.angleInRad) ||
            !f.int_value(c, "accuracy", at, kInt32Min, kInt32Max, accuracy))
            return false;
        r.accuracy = int32_t(accuracy);
        s.compass = r;
    }
    return true;
}

// Raster sides and window angles can be given one by one: {"width": 720} keeps the default height
// of 150 and gives 108000 points.
bool read_raster_and_window(JsonFields& f, const QJsonObject& o, const std::string& path, ManifestSetup& s)
{
    if (o.contains("raster")) {
        QJsonObject r;
        const std::string at = JsonFields::join(path, "raster");
        if (!f.object(o.value("raster"), at, r) || !f.only_keys(r, at, {"width", "height"}) ||
            !f.small_uint(r, "width", at, 1, kMaxRasterSide, s.raster.width) ||
            !f.small_uint(r, "height", at, 1, kMaxRasterSide, s.raster.height))
            return false;
        // Two sides at their limit multiply to 10000000000, more than 32 bits hold, so the product
        // is made in 64 bits.
        if (uint64_t(s.raster.width) * s.raster.height > kMaxScanPoints)
            return f.fail(at, "more than " + std::to_string(kMaxScanPoints) + " points");
    }
    if (o.contains("window")) {
        QJsonObject w;
        const std::string at = JsonFields::join(path, "window");
        Rtc360_ScanWindow& win = s.window;
        // Starts may be negative and reach two full turns either way. Extents must be at least
        // 1e-9, so an empty or reversed window is refused.
        if (!f.object(o.value("window"), at, w) ||
            !f.only_keys(w, at, {"horizontalStart", "verticalStart", "horizontalExtent", "verticalExtent"}) ||
            !f.number(w, "horizontalStart", at, -4 * M_PI, 4 * M_PI, win.horizontalStartInRad) ||
            !f.number(w, "verticalStart", at, -4 * M_PI, 4 * M_PI, win.verticalStartInRad) ||
            !f.number(w, "horizontalExtent", at, 1e-9, 4 * M_PI, win.horizontalExtentInRad) ||
            !f.number(w, "verticalExtent", at, 1e-9, 4 * M_PI, win.verticalExtentInRad))
            return false;
    }
    return true;
}

// Reads the format codes and the bit layout of the flag pack. The codes are limited only to 32
// bits, so a manifest can name a format that the library's enums do not list.
bool read_formats(JsonFields& f, const QJsonObject& o, const std::string& path, ManifestSetup& s)
{
    int64_t coord = s.coordinateFormat, color = s.colorFormat;
    if (!f.int_value(o, "coordinateFormat", path, kInt32Min, kInt32Max, coord) ||
        !f.int_value(o, "colorFormat", path, kInt32Min, kInt32Max, color))
        return false;
    s.coordinateFormat = int32_t(coord);
    s.colorFormat = int32_t(color);
    if (o.contains("flagPack")) {
        QJsonObject fp;
        const std::string at = JsonFields::join(path, "flagPack");
        if (!f.object(o.value("flagPack"), at, fp) ||
            !f.only_keys(fp, at, {"validity", "saturation", "mixedPixel"}) ||
            !read_flag_field(f, fp, "validity", at, s.validity) ||
            !read_flag_field(f, fp, "saturation", at, s.saturation) ||
            !read_flag_field(f, fp, "mixedPixel", at, s.mixedPixel))
            return false;
    }
    return true;
}

// The white point is read first because the function returns early when there is no image list; a
// setup may have a white point without images.
bool read_images(JsonFields& f, const QJsonObject& o, const std::string& path, ManifestSetup& s)
{
    if (o.contains("whitePoint")) {
        QJsonObject w;
        const std::string at = JsonFields::join(path, "whitePoint");
        if (!f.object(o.value("whitePoint"), at, w) || !read_white_point(f, w, at, s.whitePoint))
            return false;
    }
    if (!o.contains("images"))
        return true;
    QJsonArray list;
    const std::string at = JsonFields::join(path, "images");
    if (!f.array(o.value("images"), at, list))
        return false;
    // Tested before the loop, so an overlong list is refused before any entry is read.
    if (list.size() > 1000)
        return f.fail(at, "more than 1000 images");
    for (int i = 0; i < list.size(); ++i) {
        ManifestImage image;
        if (!read_image(f, list[i], JsonFields::index(at, i), image))
            return false;
        s.images.push_back(image);
    }
    return true;
}

// Reads one setup. The conditions run from left to right and stop at the first failure, so the
// message names the first bad field in this order, with unknown keys found before any value.
// "uuid" and "name" are the only required keys.
bool read_setup(JsonFields& f, const QJsonValue& v, const std::string& path, std::set<std::string>& uuids,
                ManifestSetup& s)
{
    QJsonObject o;
    bool has_images = false;
    if (!f.object(v, path, o) ||
        !f.only_keys(o, path,
                     {"uuid",
                      "name",
                      "creationTime",
                      "scanResolution",
                      "scannerPose",
                      "tilt",
                      "pose",
                      "altitude",
                      "gnss",
                      "compass",
                      "raster",
                      "window",
                      "coordinateFormat",
                      "colorFormat",
                      "flagPack",
                      "saturationAbove",
                      "rangeNoise",
                      "noiseSeed",
                      "minRange",
                      "hasImages",
                      "whitePoint",
                      "images",
                      "faults"}) ||
        !read_uuid(f, o, path, uuids, s.uuid) || !f.require(o, "name", path) ||
        !f.text(o, "name", path, s.name) ||
        !f.uint_value(o, "creationTime", path, 0, std::numeric_limits<uint64_t>::max(), s.creationTime) ||
        !f.small_uint(o, "scanResolution", path, 0, 0xFFFFFFFFu, s.scanResolution) ||
        !f.matrix(o, "scannerPose", path, s.scannerPose) || !read_optional_records(f, o, path, s) ||
        !read_raster_and_window(f, o, path, s) || !read_formats(f, o, path, s) ||
        !f.number(o, "saturationAbove", path, -kHuge, kHuge, s.saturationAbove) ||
        !f.number(o, "rangeNoise", path, 0.0, 1.0, s.rangeNoise) ||
        !f.uint_value(o, "noiseSeed", path, 0, std::numeric_limits<uint64_t>::max(), s.noiseSeed) ||
        !f.number(o, "minRange", path, 0.0, 1000.0, s.minRange) || !read_images(f, o, path, s))
        return false;
    // The optional is set only when the key is present; otherwise has_images() goes by the image
    // list. An explicit value wins either way, so "hasImages": true with no images listed is
    // accepted.
    if (o.contains("hasImages")) {
        if (!f.boolean(o, "hasImages", path, has_images))
            return false;
        s.hasImages = has_images;
    }
    if (o.contains("faults")) {
        QJsonObject faults;
        const std::string at = JsonFields::join(path, "faults");
        if (!f.object(o.value("faults"), at, faults) || !read_setup_faults(f, faults, at, s.faults))
            return false;
    }
    // Bytes up to the end of the furthest field, rounded up. It has to follow both read_formats
    // and the fault block, because it compares values from the two. The default fields end at bits
    // 1, 2 and 6, so (6 + 7) / 8 = 1 byte; moving mixedPixel to offset 6 with size 4 gives (10 +
    // 7) / 8 = 2, and a flagPackStride of 1 is then refused.
    const uint32_t needed =
        (std::max({s.validity.offset + s.validity.size, s.saturation.offset + s.saturation.size,
                   s.mixedPixel.offset + s.mixedPixel.size}) +
         7) /
        8;
    if (s.faults.flagPackStride && s.faults.flagPackStride < needed)
        return f.fail(JsonFields::join(path, "faults.flagPackStride"),
                      "the flag-pack fields need " + std::to_string(needed) + " bytes");
    return true;
}

// Reads one job and its setups in file order. A job without "setups" is valid and stays empty. The
// uuid set comes from the caller and is passed on to each setup.
bool read_job(JsonFields& f, const QJsonValue& v, const std::string& path, std::set<std::string>& uuids,
              ManifestJob& job)
{
    QJsonObject o;
    if (!f.object(v, path, o) || !f.only_keys(o, path, {"uuid", "name", "setups", "faults"}) ||
        !read_uuid(f, o, path, uuids, job.uuid) || !f.require(o, "name", path) ||
        !f.text(o, "name", path, job.name) || !read_calls_only_faults(f, o, path, job.faults))
        return false;
    if (!o.contains("setups"))
        return true;
    QJsonArray setups;
    const std::string at = JsonFields::join(path, "setups");
    if (!f.array(o.value("setups"), at, setups))
        return false;
    for (int i = 0; i < setups.size(); ++i) {
        ManifestSetup s;
        if (!read_setup(f, setups[i], JsonFields::index(at, i), uuids, s))
            return false;
        job.setups.push_back(std::move(s));
    }
    return true;
}

} // namespace

// The fault's stride wins when set. Otherwise the fields decide, with the same rounding as the
// check in read_setup; the two formulas must change together, or a stride could be accepted that
// is too short for the fields.
uint32_t ManifestSetup::flag_pack_stride() const
{
    if (faults.flagPackStride)
        return faults.flagPackStride;
    const uint32_t bits = std::max({validity.offset + validity.size, saturation.offset + saturation.size,
                                    mixedPixel.offset + mixedPixel.size});
    return (bits + 7) / 8;
}

// Compares with zero instead of testing for non-zero, so a circleCount of 0 means no circles and
// only a negative value falls back to the raster width.
uint32_t ManifestSetup::circle_count() const
{
    return faults.circleCount >= 0 ? uint32_t(faults.circleCount) : raster.width;
}

// Looks up without inserting, so an entry of 0 points is honoured and a circle with no entry has
// the full raster height. The circle number is not compared with circle_count().
uint32_t ManifestSetup::points_of_circle(uint32_t circle) const
{
    const auto it = faults.circlePoints.find(circle);
    return it != faults.circlePoints.end() ? it->second : raster.height;
}

// Parses a whole manifest. `out` is untouched on failure, and `error` then holds either the JSON
// parser's message with its byte position or the message left in the JsonFields object.
bool parse_manifest(const std::string& json, Manifest& out, std::string& error)
{
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parse_error);
    if (doc.isNull()) {
        error = "not JSON: " + parse_error.errorString().toStdString() + " at byte " +
                std::to_string(parse_error.offset);
        return false;
    }
    if (!doc.isObject()) {
        error = "manifest: expected an object";
        return false;
    }
    JsonFields f;
    Manifest m;
    const QJsonObject root = doc.object();
    int64_t version = 1;
    std::set<std::string> uuids;
    QJsonArray jobs;
    // The accepted range for "version" is 1 to 1, so a manifest of any other version is refused,
    // while a missing version counts as 1. An absent "jobs" key leaves the array empty and gives a
    // project without jobs.
    bool ok = f.only_keys(root, "", {"version", "hardwareAcceleration", "jobs", "faults"}) &&
              f.int_value(root, "version", "", 1, 1, version) &&
              f.boolean(root, "hardwareAcceleration", "", m.hardwareAcceleration) &&
              read_calls_only_faults(f, root, "", m.faults) &&
              (!root.contains("jobs") || f.array(root.value("jobs"), "jobs", jobs));
    // Stops after the first bad job. That job is still appended, half filled, but only to the
    // local manifest, which is dropped below.
    for (int i = 0; ok && i < jobs.size(); ++i) {
        ManifestJob job;
        ok = read_job(f, jobs[i], JsonFields::index("jobs", i), uuids, job);
        m.jobs.push_back(std::move(job));
    }
    if (!ok) {
        error = f.error();
        return false;
    }
    out = std::move(m);
    return true;
}

bool read_manifest_folder(const std::string& folder, Manifest& out, std::string& error)
{
    const QDir dir(QString::fromStdString(folder));
    // An empty path is refused explicitly because QDir takes it as the current directory, which
    // exists and could hold an unrelated manifest.
    if (folder.empty() || !dir.exists()) {
        error = "no project folder at \"" + folder + "\"";
        return false;
    }
    // Subfolders with a matching name and files without read permission are filtered out here, so
    // they do not count towards the one file required.
    const QStringList found = dir.entryList({QStringLiteral("*.rtc360")}, QDir::Files | QDir::Readable);
    if (found.size() != 1) {
        error = found.empty() ? "no *.rtc360 manifest in \"" + folder + "\""
                              : "more than one *.rtc360 manifest in \"" + folder + "\"";
        return false;
    }
    const std::string name = dir.filePath(found.front()).toStdString();
    std::string bytes, why;
    // The size limit is handed to the reader together with the path, so an oversized file ends as
    // a read error and is not parsed.
    if (!Platform::read_regular_file(name, size_t(kMaxManifestBytes), bytes, &why)) {
        error = "cannot read \"" + name + "\": " + why;
        return false;
    }
    if (!parse_manifest(bytes, out, error)) {
        // parse_manifest knows only places inside the JSON, so the file name is put in front of
        // its message here.
        error = "\"" + name + "\": " + error;
        return false;
    }
    return true;
}

} // namespace Rtc360
} // namespace Noxa
