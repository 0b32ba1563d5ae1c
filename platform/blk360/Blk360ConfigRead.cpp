/*
 * Turns configuration JSON into a Config, checking types, ranges and rules between fields on the
 * way. parse_config() wraps the root in an ObjectReader and hands nested objects down to the read
 * functions, which overwrite fields already holding their defaults, so a key left out keeps its
 * default. The result is built in a local Config that replaces the caller's only once the root
 * reader finishes without error. Order matters inside a measurement: the point cloud is read
 * before the faults, because the permitted zero-point indices depend on its size.
 */
#include "platform/blk360/Blk360Config.h"

#include "platform/blk360/detail/ObjectReader.h"
#include "platform/system/RegularFile.h"

#include <QFile>
#include <QJsonDocument>

#include <cmath>
#include <set>

namespace Noxa {
namespace Blk360 {

using detail::kJsonIntMax;
using detail::ObjectReader;

namespace {

// These two cap products: the limits on the single factors would still allow 100000 x 100000
// points or 16384 x 16384 pixels.
constexpr int64_t kMaxPoints = 50'000'000;
constexpr int64_t kMaxPixels = 16'777'216;
constexpr double kMaxAngle = 4.0 * M_PI;

// A fault is a bare code or an object. 6 is treated as {"code": 6} and fails from the first call
// on without end; {"code": 9, "after": 1, "times": 1} lets one call succeed, fails the second and
// then succeeds again.
void read_calls(ObjectReader r, std::map<std::string, CallFault>& out)
{
    if (!r.has("calls")) {
        r.finish();
        return;
    }
    const QJsonObject o = r.take("calls").toObject();
    ObjectReader calls = r.object("calls");
    r.finish();
    for (auto it = o.begin(); it != o.end() && calls.ok(); ++it) {
        const std::string name = it.key().toStdString();
        const std::string place = calls.at(name.c_str());
        if (!is_library_call(name)) {
            calls.fail(place, "not a call of the library");
            return;
        }
        CallFault f;
        QJsonValue value = calls.take(name.c_str());
        if (value.isDouble()) // a bare code
            value = QJsonObject{{"code", value}};
        ObjectReader one = calls.reader(value, place);
        // The code has no usable default: f.code starts at 0, which the range below does not
        // admit.
        if (one.ok() && !one.has("code"))
            one.fail(place, "missing \"code\"");
        one.integer("code", 1, UINT32_MAX, f.code);
        one.integer("after", 0, kJsonIntMax, f.after);
        one.integer("times", 1, kJsonIntMax, f.times);
        if (one.finish())
            out[name] = f;
    }
}

void read_station(ObjectReader r, Station& s)
{
    r.number("heading", -360.0, 360.0, s.heading);
    r.number("tiltX", -45.0, 45.0, s.tiltX);
    r.number("tiltY", -45.0, 45.0, s.tiltY);
    r.numbers("position", 3, s.position.data());
    r.finish();
}

void read_point_cloud(ObjectReader r, PointCloudConfig& p)
{
    r.integer("scanlineCount", 1, 100000, p.scanlineCount);
    r.integer("scanlineSize", 1, 100000, p.scanlineSize);
    r.integer("scanlinesPerChunk", 1, 100000, p.scanlinesPerChunk);
    // Seeded with the defaults, so a missing key leaves its pair unchanged; p takes the new angles
    // only after all four pass the check.
    double h[2] = {p.hAngleBegin, p.hAngleEnd}, v[2] = {p.vAngleBegin, p.vAngleEnd};
    r.numbers("hAngle", 2, h);
    r.numbers("vAngle", 2, v);
    r.integer("state", 0, 15, p.state);
    r.integer("density", 0, 15, p.density);
    if (!r.finish())
        return;
    for (double a : {h[0], h[1], v[0], v[1]})
        if (std::abs(a) > kMaxAngle) {
            r.fail(r.at("hAngle"), "angles must lie within 4 pi of 0");
            return;
        }
    p.hAngleBegin = h[0];
    p.hAngleEnd = h[1];
    p.vAngleBegin = v[0];
    p.vAngleEnd = v[1];
    // Widened before multiplying, since 100000 x 100000 does not fit in 32 bits. 10000 x 5000 is
    // exactly the limit and passes.
    if (int64_t(p.scanlineCount) * p.scanlineSize > kMaxPoints)
        r.fail(r.at("scanlineSize"), "more than " + std::to_string(kMaxPoints) + " points");
}

void read_panorama(ObjectReader r, PanoramaConfig& p)
{
    std::string kind = p.hdr ? "HDR" : "LDR";
    r.text("kind", 3, kind);
    if (kind != "LDR" && kind != "HDR")
        r.fail(r.at("kind"), "expected \"LDR\" or \"HDR\"");
    p.hdr = kind == "HDR";
    // Zero is in range here and for the next three values, so later code must expect it;
    // image_count() answers 0 for an HDR panorama whose rawPerHdr is 0.
    r.integer("rawImages", 0, 1000, p.rawImages);
    r.integer("rawPerHdr", 0, 100, p.rawPerHdr);
    r.integer("width", 0, 16384, p.width);
    r.integer("height", 0, 16384, p.height);
    r.number("focalLength", 0.0, 1e6, p.focalLength);
    r.number("pitch", -90.0, 90.0, p.pitch);
    r.integer("sampleStep", 1, 64, p.sampleStep);
    // 4096 x 4096 is exactly the limit; at the full width of 16384 the height may reach 1024.
    if (r.finish() && int64_t(p.width) * p.height > kMaxPixels)
        r.fail(r.at("height"), "more than " + std::to_string(kMaxPixels) + " pixels");
}

void read_error_event(ObjectReader r, ErrorEventFault& e)
{
    r.text("during", 10, e.during);
    if (e.during != "panorama" && e.during != "download" && e.during != "processing")
        r.fail(r.at("during"), "expected \"panorama\", \"download\" or \"processing\"");
    r.integer("after", 0, 1000000, e.after);
    r.integer("code", INT32_MIN, INT32_MAX, e.code);
    r.text("message", 243, e.message);
    r.finish();
}

void read_faults(ObjectReader r, const MeasurementConfig& m, MeasurementFaults& f)
{
    r.integer("extraPoints", 0, 1000000, f.extraPoints);
    r.integer("colorChunkShortBy", 0, 1000000, f.colorChunkShortBy);
    r.integer("silenceAfterChunks", -1, 1000000, f.silenceAfterChunks);
    r.integer("silenceAfterImages", -1, 1000000, f.silenceAfterImages);
    r.flag("colorizerNeverReady", f.colorizerNeverReady);
    if (r.has("errorEvent")) {
        // The key alone switches the event on: an empty object gives the default one, code 21
        // during processing with no events before it.
        f.errorEvent = ErrorEventFault();
        read_error_event(r.object("errorEvent"), *f.errorEvent);
    }
    const QJsonArray zeros = r.array("zeroPoints");
    // Extra points can be zeroed too, so extraPoints must have been read by now. The default 180 x
    // 90 cloud with 5 extra points allows indices 0 to 16204.
    const uint64_t points =
        (m.pointCloud ? uint64_t(m.pointCloud->scanlineCount) * m.pointCloud->scanlineSize : 0) +
        f.extraPoints;
    for (int i = 0; i < zeros.size() && r.ok(); ++i) {
        // Anything but a number becomes -1 and fails the range test; a fraction such as 2.5 fails
        // the comparison with floor().
        const double d = zeros[i].isDouble() ? zeros[i].toDouble() : -1.0;
        if (!(d >= 0.0 && d < double(points) && d == std::floor(d)))
            r.fail(ObjectReader::item(r.at("zeroPoints"), i),
                   "expected a point index from 0 to " + std::to_string(int64_t(points) - 1));
        else
            f.zeroPoints.push_back(uint64_t(d));
    }
    r.finish();
}

void read_measurement(ObjectReader r, int index, MeasurementConfig& m)
{
    // Defaults by position: the third measurement (index 2) gets id 1003, name "Scan 3" and
    // timestamp 1700001200.
    m.scanId = 1001 + uint64_t(index);
    m.name = "Scan " + std::to_string(index + 1);
    m.timestamp = 1700000000 + 600 * uint64_t(index);
    r.integer("scanId", 0, kJsonIntMax, m.scanId);
    r.text("name", 255, m.name);
    r.integer("timestamp", 0, kJsonIntMax, m.timestamp);
    if (r.has("station"))
        read_station(r.object("station"), m.station);
    r.flag("inertial", m.inertial);
    r.flag("irPanorama", m.irPanorama);
    // An explicit null removes the point cloud, while a missing key keeps the default one. The
    // panorama below follows the same rule.
    if (r.has("pointCloud") && r.take("pointCloud").isNull())
        m.pointCloud.reset();
    else if (r.has("pointCloud"))
        read_point_cloud(r.object("pointCloud"), *m.pointCloud);
    if (r.has("panorama") && r.take("panorama").isNull())
        m.panorama.reset();
    else if (r.has("panorama"))
        read_panorama(r.object("panorama"), *m.panorama);
    if (r.has("faults"))
        read_faults(r.object("faults"), m, m.faults);
    r.finish();
}

void read_device(ObjectReader r, DeviceConfig& d)
{
    r.text("name", 127, d.name);
    r.text("serial", 31, d.serial);
    r.text("ipv4", 15, d.ipv4);
    r.text("ipv6", 45, d.ipv6);
    r.integer("port", 1, 65535, d.port);
    r.text("hardwareVersion", 31, d.hardwareVersion);
    r.text("firmwareVersion", 32, d.firmwareVersion);
    r.integer("battery", 0, 100, d.battery);
    if (r.has("storage")) {
        ObjectReader s = r.object("storage");
        s.integer("total", 0, kJsonIntMax, d.storageTotal);
        s.integer("used", 0, kJsonIntMax, d.storageUsed);
        s.finish();
    }
    if (r.has("connection")) {
        ObjectReader c = r.object("connection");
        c.integer("status", INT32_MIN, INT32_MAX, d.connectionStatus);
        c.flag("reconnect", d.reconnect);
        c.finish();
    }
    // Both addresses have defaults, so this applies only when the JSON sets both to empty texts.
    if (r.ok() && d.ipv4.empty() && d.ipv6.empty())
        r.fail(r.at("ipv4"), "a device needs an IPv4 or an IPv6 address");
    const QJsonArray list = r.array("measurements");
    d.measurements.clear();
    std::set<uint64_t> ids;
    for (int i = 0; i < list.size() && r.ok(); ++i) {
        MeasurementConfig m;
        const std::string place = ObjectReader::item(r.at("measurements"), i);
        read_measurement(r.reader(list[i], place), i, m);
        // Ids are compared after defaults are filled in: if the first measurement sets 1002 and
        // the second leaves its id out, the second also becomes 1002 and is refused. The set is
        // local to this call, so two devices may use the same id.
        if (r.ok() && !ids.insert(m.scanId).second)
            r.fail(place + ".scanId", "scan id " + std::to_string(m.scanId) + " used twice");
        d.measurements.push_back(m);
    }
    r.finish();
}

} // namespace

bool parse_config(const std::string& json, Config& out, std::string& error)
{
    error.clear();
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parse_error);
    if (doc.isNull()) {
        error = "configuration: not valid JSON at offset " + std::to_string(parse_error.offset) + ": " +
                parse_error.errorString().toStdString();
        return false;
    }
    Config c;
    ObjectReader r(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(), "", error);
    int64_t version = 1;
    r.integer("version", 1, 1, version);
    // -1 lies outside the accepted range and so marks an absent key; 0 is a real limit and must
    // stay distinct from it.
    int64_t wait_limit = -1;
    r.integer("waitLimitMs", 0, 3600000, wait_limit);
    if (wait_limit >= 0)
        c.waitLimitMs = wait_limit;
    r.integer("foreignChunkEvery", 0, 1000000, c.foreignChunkEvery);
    const QJsonArray errors = r.array("discoveryErrors");
    for (int i = 0; i < errors.size() && r.ok(); ++i) {
        const std::string place = ObjectReader::item(r.at("discoveryErrors"), i);
        // The limit counts UTF-8 bytes, not characters: 124 two-byte letters make 248 and are
        // refused.
        if (!errors[i].isString() || errors[i].toString().toStdString().size() > 247)
            r.fail(place, "expected a string of at most 247 bytes");
        else
            c.discoveryErrors.push_back(errors[i].toString().toStdString());
    }
    if (r.has("faults"))
        read_calls(r.object("faults"), c.calls);
    const QJsonArray devices = r.array("devices");
    for (int i = 0; i < devices.size() && r.ok(); ++i) {
        // Added first and filled in place; read_device() does not touch the device list, so the
        // reference from back() stays valid.
        c.devices.emplace_back();
        read_device(r.reader(devices[i], ObjectReader::item(r.at("devices"), i)), c.devices.back());
    }
    if (!r.finish())
        return false;
    out = std::move(c);
    return true;
}

bool read_config_file(const std::string& path, Config& out, std::string& error)
{
    std::string bytes, why;
    if (!Platform::read_regular_file(path, size_t(kMaxConfigBytes), bytes, &why)) {
        // A size message follows the path directly, other reasons get a lead-in. The test depends
        // on how read_regular_file() words its message.
        const bool too_large = why.rfind("larger than", 0) == 0;
        error = path + (too_large ? ": " : ": cannot be read: ") + why;
        return false;
    }
    if (!parse_config(bytes, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace Blk360
} // namespace Noxa
