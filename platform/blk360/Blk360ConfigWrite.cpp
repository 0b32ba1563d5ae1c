/*
 * Turns a Config into indented JSON in the form parse_config() reads, and writes it to a file.
 * config_to_json() assembles the tree from one helper per nested structure, and fields are written
 * even when they hold their defaults. Three keys carry meaning by their absence: errorEvent, a
 * call's times and waitLimitMs are left out when unset. An absent point cloud or panorama is
 * written as null instead, because the reader takes a missing key for the default one.
 */
#include "platform/blk360/Blk360Config.h"

#include "platform/system/ReplacingFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Noxa {
namespace Blk360 {

namespace {

// QJsonValue has no constructor for std::string. fromStdString() takes the bytes as UTF-8, the
// counterpart of toStdString() in the reader.
QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

QJsonObject station_json(const Station& s)
{
    return {{"heading", s.heading},
            {"tiltX", s.tiltX},
            {"tiltY", s.tiltY},
            {"position", QJsonArray{s.position.x(), s.position.y(), s.position.z()}}};
}

QJsonValue point_cloud_json(const std::optional<PointCloudConfig>& p)
{
    if (!p)
        return QJsonValue::Null;
    // The casts to double here and below pick one QJsonValue constructor, as an unsigned integer
    // converts equally well to several. A double holds every 32-bit count exactly.
    return QJsonObject{{"scanlineCount", double(p->scanlineCount)},
                       {"scanlineSize", double(p->scanlineSize)},
                       {"scanlinesPerChunk", double(p->scanlinesPerChunk)},
                       {"hAngle", QJsonArray{p->hAngleBegin, p->hAngleEnd}},
                       {"vAngle", QJsonArray{p->vAngleBegin, p->vAngleEnd}},
                       {"state", double(p->state)},
                       {"density", double(p->density)}};
}

QJsonValue panorama_json(const std::optional<PanoramaConfig>& p)
{
    if (!p)
        return QJsonValue::Null;
    // The flag goes out as "kind", from which read_panorama() restores it. rawPerHdr is written
    // for an LDR panorama too, although image_count() uses it only for HDR.
    return QJsonObject{{"kind", p->hdr ? "HDR" : "LDR"},
                       {"rawImages", double(p->rawImages)},
                       {"rawPerHdr", double(p->rawPerHdr)},
                       {"width", double(p->width)},
                       {"height", double(p->height)},
                       {"focalLength", p->focalLength},
                       {"pitch", p->pitch},
                       {"sampleStep", double(p->sampleStep)}};
}

QJsonObject faults_json(const MeasurementFaults& f)
{
    QJsonArray zeros;
    for (uint64_t z : f.zeroPoints)
        zeros.append(double(z));
    QJsonObject o{{"extraPoints", double(f.extraPoints)},
                  {"zeroPoints", zeros},
                  {"colorChunkShortBy", double(f.colorChunkShortBy)},
                  {"silenceAfterChunks", double(f.silenceAfterChunks)},
                  {"silenceAfterImages", double(f.silenceAfterImages)},
                  {"colorizerNeverReady", f.colorizerNeverReady}};
    // read_faults() creates an event as soon as the key exists, so having no event must mean
    // writing no key, not a null.
    if (f.errorEvent)
        o.insert("errorEvent", QJsonObject{{"during", text(f.errorEvent->during)},
                                           {"after", double(f.errorEvent->after)},
                                           {"code", f.errorEvent->code},
                                           {"message", text(f.errorEvent->message)}});
    return o;
}

QJsonObject measurement_json(const MeasurementConfig& m)
{
    return {{"scanId", double(m.scanId)},
            {"name", text(m.name)},
            {"timestamp", double(m.timestamp)},
            {"station", station_json(m.station)},
            {"inertial", m.inertial},
            {"pointCloud", point_cloud_json(m.pointCloud)},
            {"panorama", panorama_json(m.panorama)},
            {"irPanorama", m.irPanorama},
            {"faults", faults_json(m.faults)}};
}

QJsonObject device_json(const DeviceConfig& d)
{
    QJsonArray measurements;
    for (const MeasurementConfig& m : d.measurements)
        measurements.append(measurement_json(m));
    return {{"name", text(d.name)},
            {"serial", text(d.serial)},
            {"ipv4", text(d.ipv4)},
            {"ipv6", text(d.ipv6)},
            {"port", double(d.port)},
            {"hardwareVersion", text(d.hardwareVersion)},
            {"firmwareVersion", text(d.firmwareVersion)},
            {"battery", double(d.battery)},
            {"storage", QJsonObject{{"total", double(d.storageTotal)}, {"used", double(d.storageUsed)}}},
            {"connection", QJsonObject{{"status", d.connectionStatus}, {"reconnect", d.reconnect}}},
            {"measurements", measurements}};
}

} // namespace

std::string config_to_json(const Config& config)
{
    QJsonArray devices, errors;
    for (const DeviceConfig& d : config.devices)
        devices.append(device_json(d));
    for (const std::string& e : config.discoveryErrors)
        errors.append(text(e));
    QJsonObject calls;
    for (const auto& c : config.calls) {
        // The object form is used even where a bare code would do: code 6 with the other settings
        // at their defaults becomes {"code": 6, "after": 0}.
        QJsonObject f{{"code", double(c.second.code)}, {"after", double(c.second.after)}};
        // UINT64_MAX means without end and has no exact double; it would round up to 2^64. Leaving
        // the key out lets the default in CallFault restore it.
        if (c.second.times != UINT64_MAX)
            f.insert("times", double(c.second.times));
        calls.insert(text(c.first), f);
    }
    QJsonObject root{{"version", 1},
                     {"foreignChunkEvery", double(config.foreignChunkEvery)},
                     {"discoveryErrors", errors},
                     {"faults", QJsonObject{{"calls", calls}}},
                     {"devices", devices}};
    // Tests whether a limit is set, not its value: a limit of 0 is written, an unset one leaves no
    // key.
    if (config.waitLimitMs)
        root.insert("waitLimitMs", double(*config.waitLimitMs));
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

// The text is complete before the file is replaced. Values are not checked against the reader's
// ranges here, so a Config filled in by code must keep to them to be readable again; a scan id
// repeated within a device, for example, is written but refused on reading.
bool write_config_file(const std::string& path, const Config& config, std::string& error)
{
    const std::string json = config_to_json(config);
    return Platform::replace_file(path, json.data(), json.size(), &error);
}

} // namespace Blk360
} // namespace Noxa
