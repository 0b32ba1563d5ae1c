/*
 * Holds a scan project in memory and moves it to and from one JSON file. Loading goes from the
 * root down through mountings, cameras and scan positions to images, layers and scans, and stops
 * at the first element it cannot read; saving builds the whole JSON tree before anything is
 * written. Images refer to cameras by index, so the order of the camera list must survive both
 * directions. The lookups take a position's index as its id and answer an index out of range with
 * a null pointer, an empty string or a default.
 */
#include "scan/Project/ScanProjectData.h"

#include "base/File/FileFunctions.h"
#include "base/File/JsonStore.h"
#include "base/Utils/RandomString.h"
#include "platform/log/Log.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

namespace Noxa {

namespace {

// Keys of the stored file, shared by the reading and the writing side. Changing one makes projects
// saved earlier unreadable, as load() refuses a file that lacks a top-level key.
const char* const kProjectHeader = "ProjectHeader";
const char* const kMountings = "Mountings";
const char* const kCameras = "Cameras";
const char* const kScanPositions = "ScanPositions";
const char* const kScanPosHeader = "ScanPosHeader";
const char* const kImages = "Images";
const char* const kImageHeader = "ImageHeader";
const char* const kLayers = "Layers";
const char* const kScans = "Scans";
const char* const kScanHeader = "ScanHeader";

// The element's member `key` read into a header; false when it is missing or unreadable.
bool read_header_member(const QJsonObject& element, const char* key, VariantEntryMap& header)
{
    return element.contains(key) && header.fromJson(element[key].toObject());
}

// Scans read before a failure stay in pos; read_scanpos() then drops the whole position.
bool read_scans(const QJsonArray& scans, ScanProjectData::ScanPos& pos)
{
    for (const QJsonValue& v : scans) {
        auto scan = std::make_shared<ScanProjectData::Scan>();
        if (!read_header_member(v.toObject(), kScanHeader, scan->header))
            return false;
        pos.scans.push_back(scan);
    }
    return true;
}

bool read_images(const QJsonArray& images, ScanProjectData::ScanPos& pos)
{
    for (const QJsonValue& v : images) {
        const QJsonObject element = v.toObject();
        auto image = std::make_shared<ScanProjectData::Image>();
        // An image must have its "Layers" member, even if the array is empty. Scans and images of
        // a position, by contrast, may be missing altogether.
        if (!read_header_member(element, kImageHeader, image->header) || !element.contains(kLayers))
            return false;
        for (const QJsonValue& l : element[kLayers].toArray()) {
            auto layer = std::make_shared<ScanProjectData::ImageLayer>();
            // A layer is its bare header object, without the wrapping key that images and scans
            // have; write_scanpos() stores it the same way.
            if (!layer->header.fromJson(l.toObject()))
                return false;
            image->layers.push_back(layer);
        }
        pos.images.push_back(image);
    }
    return true;
}

// One element of "ScanPositions"; the position is appended only when all of it was read.
bool read_scanpos(const QJsonObject& element, std::vector<ScanProjectData::ScanPosPtr>& out)
{
    auto pos = std::make_shared<ScanProjectData::ScanPos>();
    // reading the header empties it: a position stored without "hash" has none afterwards
    if (!read_header_member(element, kScanPosHeader, pos->header))
        return false;
    // A missing list leaves the position without scans or images, but a list that is present and
    // cannot be read refuses the position.
    if (element.contains(kScans) && !read_scans(element[kScans].toArray(), *pos))
        return false;
    if (element.contains(kImages) && !read_images(element[kImages].toArray(), *pos))
        return false;
    out.push_back(pos);
    return true;
}

// The headers of the records as a JSON array; with a key, each header is wrapped in an object
// under that key. False when a header holds a value of no known type.
template <typename Records>
bool headers_json(const Records& records, QJsonArray& out, const char* key = nullptr)
{
    for (const auto& record : records) {
        QJsonObject h;
        if (!record->header.toJson(h))
            return false;
        // With the key "ScanHeader" an element becomes {"ScanHeader": {...}}, the form
        // read_scans() looks for; mountings and layers pass no key and are stored bare.
        out.append(key ? QJsonValue(QJsonObject{{key, h}}) : QJsonValue(h));
    }
    return true;
}

bool write_scanpos(const ScanProjectData::ScanPos& pos, QJsonObject& out)
{
    QJsonObject h;
    if (!pos.header.toJson(h))
        return false;
    QJsonArray images;
    for (const auto& image : pos.images) {
        QJsonObject ih;
        QJsonArray layers;
        if (!image->header.toJson(ih) || !headers_json(image->layers, layers))
            return false;
        images.append(QJsonObject{{kImageHeader, ih}, {kLayers, layers}});
    }
    QJsonArray scans;
    if (!headers_json(pos.scans, scans, kScanHeader))
        return false;
    // Set only once every part has been converted, so a failure leaves out untouched. Both lists
    // are written even when empty.
    out = QJsonObject{{kScanPosHeader, h}, {kImages, images}, {kScans, scans}};
    return true;
}

// Turns the whole record into one object, or fails as a whole: a single value that cannot be
// stored stops the save before the file is touched.
bool build_root(const ScanProjectData& data, QJsonObject& root)
{
    QJsonObject header;
    QJsonArray mountings;
    if (!data.header.toJson(header) || !headers_json(data.mountings, mountings))
        return false;
    QJsonArray cameras;
    for (const auto& c : data.cameras) {
        QJsonObject cj;
        // An empty camera slot fails the save. Skipping it would shift the cameras after it, and
        // the images' "cameraId" values would then name the wrong ones.
        if (!c || !c->toJson(cj))
            return false;
        cameras.append(cj);
    }
    QJsonArray positions;
    for (const auto& pos : data.scan_positions) {
        QJsonObject pj;
        if (!write_scanpos(*pos, pj))
            return false;
        positions.append(pj);
    }
    // All four keys are written even for an empty project, because load() requires each of them.
    root = QJsonObject{
        {kProjectHeader, header}, {kMountings, mountings}, {kCameras, cameras}, {kScanPositions, positions}};
    return true;
}

} // namespace

ScanProjectData::ImageLayer::ImageLayer()
{
    header.setInt("exposureStep", 0);
}

ScanProjectData::ScanPos::ScanPos()
{
    // The hash is part of the position's folder name, so two positions with the same name still
    // get folders of their own. Loading replaces it with the stored one.
    header.setString("hash", randomString(8));
}

// Drops the record's references only; a position, image or camera that a caller still holds stays
// alive.
void ScanProjectData::clear()
{
    header.clear();
    cameras.clear();
    mountings.clear();
    scan_positions.clear();
}

// The old content goes first, so a refused load does not bring it back: the record then holds
// whatever was read up to the failure. Use the content only after true.
bool ScanProjectData::load(const std::string& path, std::string* why)
{
    clear();
    // Each refusal names the part of the record it stopped at, so that the log and the user see why.
    const auto refuse = [&](const std::string& reason) {
        // Logs the reason, hands it to the caller if asked for and returns false, so each check
        // can end with "return refuse(...)".
        NOXA_LOG_S(ERROR) << "Could not load project: " << path << ": " << reason;
        if (why)
            *why = reason;
        return false;
    };
    const QString qpath = QString::fromStdString(path);
    QJsonObject root;
    std::string reason;
    if (!loadJsonRoot(qpath, root, &reason))
        return refuse(reason);
    // Tests presence only. A value of the wrong type is turned into an empty object or array by
    // the conversions below.
    for (const char* key : {kProjectHeader, kMountings, kCameras, kScanPositions})
        if (!root.contains(key))
            return refuse(std::string("\"") + key + "\" is missing");
    if (!header.fromJson(root[kProjectHeader].toObject()))
        return refuse("the project header cannot be read");
    const QJsonArray mounting_values = root[kMountings].toArray();
    for (int i = 0; i < mounting_values.size(); ++i) {
        auto m = std::make_shared<Mounting>();
        // The number in the message counts from 0, as do those for cameras and scan positions.
        if (!m->header.fromJson(mounting_values[i].toObject()))
            return refuse("mounting " + std::to_string(i) + " cannot be read");
        mountings.push_back(m);
    }
    const QJsonArray camera_values = root[kCameras].toArray();
    for (int i = 0; i < camera_values.size(); ++i) {
        auto c = std::make_shared<Camera>();
        if (!c->fromJson(camera_values[i].toObject()))
            return refuse("camera " + std::to_string(i) + " cannot be read");
        // Cameras must stay in file order, since "cameraId" is an index into this list.
        cameras.push_back(c);
    }
    const QJsonArray position_values = root[kScanPositions].toArray();
    for (int i = 0; i < position_values.size(); ++i)
        if (!read_scanpos(position_values[i].toObject(), scan_positions))
            return refuse("scan position " + std::to_string(i) + " cannot be read");
    // Must follow the reading of the header, which would replace it. The path just opened wins
    // over a stored one, so a project that was moved finds its data at the new place.
    header.setString("projectFile", QFileInfo(qpath).absoluteFilePath().toStdString());
    return true;
}

// Three steps can fail: making the folder, building the JSON and writing the file. Each gives its
// reason through why, if that is not null. The record is not changed, so its "projectFile" entry
// keeps its value even when path is a different one.
bool ScanProjectData::save(const std::string& path, const std::string& folder, std::string* why) const
{
    const QString qpath = QString::fromStdString(path);
    if (!createPathForFile(qpath)) {
        if (why)
            *why = "its folder cannot be made";
        return false;
    }
    QJsonObject root;
    if (!build_root(*this, root)) {
        if (why)
            *why = "the project cannot be stored as JSON";
        return false;
    }
    std::string reason;
    if (!saveJsonRoot(qpath, root, json_option::plain_json, QString(), -1, QString::fromStdString(folder),
                      &reason)) {
        NOXA_LOG_S(ERROR) << "Could not save project: " << path << ": " << reason;
        if (why)
            *why = reason;
        return false;
    }
    return true;
}

// Base of most lookups by position. An index out of range is logged and gives a null pointer, so
// callers must test the result.
ScanProjectData::ScanPosPtr ScanProjectData::get_scanpos(uint64_t scanpos) const
{
    if (scanpos >= scan_positions.size()) {
        NOXA_LOG_S(WARNING) << "WARNING: scanposid " << scanpos << " out of range.";
        return ScanPosPtr();
    }
    return scan_positions[scanpos];
}

ScanProjectData::ImagePtr ScanProjectData::get_image(uint64_t scanpos, uint64_t image) const
{
    // get_scanpos() has already logged a bad position, so only the image index is reported here.
    const ScanPosPtr pos = get_scanpos(scanpos);
    if (!pos)
        return ImagePtr();
    if (image >= pos->images.size()) {
        NOXA_LOG_S(WARNING) << "WARNING: imageid " << image << " out of range.";
        return ImagePtr();
    }
    return pos->images[image];
}

// Follows the image's "cameraId" into the project's camera list. Null when the image does not
// exist, has no such entry or names an index outside the list; the last two cases are not logged.
ScanProjectData::CameraPtr ScanProjectData::get_camera(uint64_t scanpos, uint64_t image) const
{
    const ImagePtr img = get_image(scanpos, image);
    int64_t id = -1;
    if (!img || !img->header.getInt("cameraId", id))
        return CameraPtr();
    if (id < 0 || uint64_t(id) >= cameras.size())
        return CameraPtr();
    return cameras[size_t(id)];
}

uint64_t ScanProjectData::scan_count(uint64_t scanpos) const
{
    const ScanPosPtr pos = get_scanpos(scanpos);
    return pos ? pos->scans.size() : 0;
}

// An empty result can mean an unknown position as well as one without a name.
std::string ScanProjectData::scanpos_name(uint64_t scanpos) const
{
    std::string name;
    if (const ScanPosPtr pos = get_scanpos(scanpos))
        pos->header.getString("name", name);
    return name;
}

std::string ScanProjectData::scanpos_hash(uint64_t scanpos) const
{
    std::string hash;
    if (const ScanPosPtr pos = get_scanpos(scanpos))
        pos->header.getString("hash", hash);
    return hash;
}

// Gives -1 when no main scan is set or the stored number cannot be an index: -5 and 3000000000
// both become -1 instead of being cut to an int. The number is not compared with the position's
// scan count, so callers must do that before indexing.
int ScanProjectData::main_scan(uint64_t scanpos) const
{
    int64_t main = -1;
    const ScanPosPtr pos = get_scanpos(scanpos);
    if (!pos || !pos->header.getInt("mainScan", main))
        return -1;
    // an index beyond int cannot name a scan
    return (main < -1 || main > INT32_MAX) ? -1 : int(main);
}

// The answer starts as true, and only a stored 0 makes it false. The range is tested here and not
// through get_scanpos(), so an unknown position gives true without a warning.
bool ScanProjectData::scanner_at_origin(uint64_t scanpos) const
{
    int64_t at_origin = 1;
    if (scanpos < scan_positions.size() && scan_positions[scanpos])
        scan_positions[scanpos]->header.getInt(kScannerAtOrigin, at_origin);
    return at_origin != 0;
}

// Gives an empty string for an unknown position or scan, without logging.
std::string ScanProjectData::scan_type(uint64_t scanpos, uint64_t scan) const
{
    std::string type;
    if (scanpos >= scan_positions.size())
        return type;
    const ScanPos& pos = *scan_positions[scanpos];
    if (scan < pos.scans.size())
        pos.scans[scan]->header.getString("type", type);
    return type;
}

int ScanProjectData::image_index(uint64_t scanpos, const std::string& name) const
{
    const ScanPosPtr pos = get_scanpos(scanpos);
    if (!pos)
        return -1;
    for (size_t i = 0; i < pos->images.size(); ++i) {
        std::string n;
        // The first match wins when names repeat. An image without a name never matches, not even
        // when an empty name is asked for.
        if (pos->images[i]->header.getString("name", n) && n == name)
            return int(i);
    }
    return -1;
}

std::string ScanProjectData::default_scanpos_name(uint64_t number)
{
    char buf[32];
    // Pads to at least four digits and never cuts: 7 gives "ScanPos0007", 12345 gives
    // "ScanPos12345". The largest 64-bit number has 20 digits, so prefix, digits and terminator
    // take 28 of the 32 bytes.
    std::snprintf(buf, sizeof(buf), "ScanPos%04llu", static_cast<unsigned long long>(number));
    return buf;
}

} // namespace Noxa
