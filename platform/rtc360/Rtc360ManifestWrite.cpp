/*
 * Writes a Manifest as indented JSON with the keys that the parser accepts. manifest_to_json goes
 * through jobs and setups and lets one helper build each nested record; write_manifest_folder
 * creates the folder, then replaces the file with the finished text. Settings whose absence has a
 * meaning are left out when unset, so reading the file back gives the same absence, while plain
 * fields are written even when they equal their defaults.
 */
#include "platform/rtc360/Rtc360Manifest.h"

#include "platform/rtc360/Rtc360Uuid.h"
#include "platform/rtc360/detail/JsonFields.h"
#include "platform/system/ReplacingFile.h"

#include <QDir>
#include <QJsonDocument>

namespace Noxa {
namespace Rtc360 {

using detail::matrix_to_json;

namespace {

// `setup` selects the level. For the project and for jobs only "calls" is written, since the
// parser refuses the other keys there. An untouched block gives an empty object, which the callers
// then omit.
QJsonObject faults_to_json(const FaultBlock& f, bool setup)
{
    QJsonObject o;
    if (!f.calls.empty()) {
        QJsonObject calls;
        // Uses the long form even when `after` is 0, so a code read as a bare 17 comes back as
        // {"code": 17, "after": 0}, which means the same.
        for (const auto& c : f.calls)
            calls.insert(QString::fromStdString(c.first),
                         QJsonObject{{"code", c.second.code}, {"after", double(c.second.after)}});
        o.insert("calls", calls);
    }
    if (!setup)
        return o;
    // 0 circles is a setting of its own, so the test is for the -1 marker and not for non-zero.
    if (f.circleCount >= 0)
        o.insert("circleCount", double(f.circleCount));
    if (!f.circlePoints.empty()) {
        QJsonArray list;
        for (const auto& c : f.circlePoints)
            list.append(QJsonObject{{"circle", double(c.first)}, {"points", double(c.second)}});
        o.insert("circlePoints", list);
    }
    // 0 stands for "not set" here and for the flag-pack stride, and has to be left out: the parser
    // accepts these strides only from 4 and from 1.
    if (f.colorStride)
        o.insert("colorStride", double(f.colorStride));
    if (f.flagPackStride)
        o.insert("flagPackStride", double(f.flagPackStride));
    // The parser takes the size only as a pair with both sides at least 1.
    if (f.imageWidth && f.imageHeight)
        o.insert("imageSize", QJsonArray{double(f.imageWidth), double(f.imageHeight)});
    if (f.invalidEvery)
        o.insert("invalidEvery", double(f.invalidEvery));
    return o;
}

QJsonObject field_to_json(const FlagField& f)
{
    // QJsonValue has no constructor for unsigned integers, hence the casts; a double holds every
    // 32-bit value exactly.
    return QJsonObject{{"offset", double(f.offset)}, {"size", double(f.size)}};
}

// The pose is written as a matrix even if it was read from heading, pitch and position, because
// only the resulting matrix is kept. Writing both forms would make the parser refuse the image.
QJsonObject image_to_json(const ManifestImage& im)
{
    QJsonObject o{{"width", double(im.width)},       {"height", double(im.height)},
                  {"pixelFormat", im.pixelFormat},   {"focalLength", im.focalLength},
                  {"pose", matrix_to_json(im.pose)}, {"sampleStep", double(im.sampleStep)}};
    // Left out when unset, so the principal point still follows the image centre if someone edits
    // the width or height in the file.
    if (im.principalPoint)
        o.insert("principalPoint", QJsonArray{im.principalPoint->x(), im.principalPoint->y()});
    return o;
}

// Each entry is red, green, blue, temperature, the order in which the parser fills them.
QJsonObject white_point_to_json(const Rtc360_WhitePointInformation& w)
{
    QJsonArray values;
    for (const Rtc360_WhitePoint& v : w.values)
        values.append(QJsonArray{double(v.red), double(v.green), double(v.blue), double(v.temperatureInK)});
    return QJsonObject{{"values", values}, {"firstFlag", w.firstFlag}, {"secondFlag", w.secondFlag}};
}

void insert_optional_records(const ManifestSetup& s, QJsonObject& o)
{
    if (s.tilt)
        o.insert("tilt", matrix_to_json(*s.tilt));
    if (s.pose)
        o.insert("pose", matrix_to_json(*s.pose));
    if (s.altitude)
        o.insert("altitude", *s.altitude);
    if (s.gnss)
        o.insert("gnss", QJsonObject{{"latitude", s.gnss->latitude},
                                     {"longitude", s.gnss->longitude},
                                     {"altitude", s.gnss->altitude},
                                     {"hdop", s.gnss->hdop}});
    if (s.compass)
        o.insert("compass", QJsonObject{{"angle", s.compass->angleInRad}, {"accuracy", s.compass->accuracy}});
    // Writes the stored choice, not the result of has_images(). Otherwise a setup without images
    // would be fixed to false, and images added to the file later would not change that.
    if (s.hasImages)
        o.insert("hasImages", *s.hasImages);
}

// Builds a complete setup. Since fields equal to their defaults are written too, a later change of
// a default does not alter the meaning of files already written.
QJsonObject setup_to_json(const ManifestSetup& s)
{
    QJsonObject o{
        {"uuid", QString::fromStdString(uuid_to_text(s.uuid))},
        {"name", QString::fromStdString(s.name)},
        {"creationTime", double(s.creationTime)},
        {"scanResolution", double(s.scanResolution)},
        {"scannerPose", matrix_to_json(s.scannerPose)},
        {"raster", QJsonObject{{"width", double(s.raster.width)}, {"height", double(s.raster.height)}}},
        {"window", QJsonObject{{"horizontalStart", s.window.horizontalStartInRad},
                               {"verticalStart", s.window.verticalStartInRad},
                               {"horizontalExtent", s.window.horizontalExtentInRad},
                               {"verticalExtent", s.window.verticalExtentInRad}}},
        {"coordinateFormat", s.coordinateFormat},
        {"colorFormat", s.colorFormat},
        {"flagPack", QJsonObject{{"validity", field_to_json(s.validity)},
                                 {"saturation", field_to_json(s.saturation)},
                                 {"mixedPixel", field_to_json(s.mixedPixel)}}},
        {"saturationAbove", s.saturationAbove},
        {"rangeNoise", s.rangeNoise},
        {"noiseSeed", double(s.noiseSeed)},
        {"minRange", s.minRange},
        {"whitePoint", white_point_to_json(s.whitePoint)}};
    insert_optional_records(s, o);
    QJsonArray images;
    for (const ManifestImage& im : s.images)
        images.append(image_to_json(im));
    o.insert("images", images);
    const QJsonObject faults = faults_to_json(s.faults, true);
    if (!faults.isEmpty())
        o.insert("faults", faults);
    return o;
}

} // namespace

// Jobs and setups keep their order, as they are arrays. QJsonObject sorts its keys, so the text
// lists them alphabetically and not in the order of these initialisers.
std::string manifest_to_json(const Manifest& manifest)
{
    QJsonArray jobs;
    for (const ManifestJob& job : manifest.jobs) {
        QJsonArray setups;
        for (const ManifestSetup& s : job.setups)
            setups.append(setup_to_json(s));
        QJsonObject o{{"uuid", QString::fromStdString(uuid_to_text(job.uuid))},
                      {"name", QString::fromStdString(job.name)},
                      {"setups", setups}};
        const QJsonObject faults = faults_to_json(job.faults, false);
        if (!faults.isEmpty())
            o.insert("faults", faults);
        jobs.append(o);
    }
    QJsonObject root{{"version", 1}, {"hardwareAcceleration", manifest.hardwareAcceleration}, {"jobs", jobs}};
    const QJsonObject faults = faults_to_json(manifest.faults, false);
    if (!faults.isEmpty())
        root.insert("faults", faults);
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

bool write_manifest_folder(const std::string& folder, const Manifest& manifest, std::string& error,
                           const std::string& file_name)
{
    const QDir dir(QString::fromStdString(folder));
    // mkpath also creates missing parent folders and succeeds when the folder is already there.
    if (!dir.mkpath(QStringLiteral("."))) {
        error = "cannot create the folder \"" + folder + "\"";
        return false;
    }
    // The whole text is built before the file is touched. A failure to replace it is reported
    // through `error` by the call below.
    const std::string text = manifest_to_json(manifest);
    return Platform::replace_file(dir.filePath(QString::fromStdString(file_name)).toStdString(), text.data(),
                                  text.size(), &error);
}

} // namespace Rtc360
} // namespace Noxa
