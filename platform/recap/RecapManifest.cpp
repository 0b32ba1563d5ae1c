// The project manifest "<name>.rcp" and the reading of a whole project.

#include "platform/recap/RecapProjectFiles.h"
#include "platform/system/RegularFile.h"
#include "platform/system/ReplacingFile.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>

namespace Noxa {
namespace Recap {

namespace {

// Written by write_manifest and demanded by read_manifest; changing it makes existing projects
// unreadable.
const char* const kFormat = "NoxaPointCloudProject";
// 268,435,456 bytes, the most read_manifest lets the file reader take into memory.
constexpr qint64 kMaxManifestBytes = qint64(256) << 20;
// Numbers are read from JSON as doubles, which hold whole numbers exactly up to this bound; 2^53 +
// 1 would come back as 2^53, so larger point counts are refused.
constexpr double kMaxExactInteger = 9007199254740992.0; // 2^53

// Cuts only the final ".rcp", in either case: "Site.v2.RCP" gives "Site.v2". A name without that
// ending is kept whole.
QString base_without_suffix(const std::string& manifest_path)
{
    QString name = QFileInfo(QString::fromStdString(manifest_path)).fileName();
    if (name.endsWith(".rcp", Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

// The keys and value types must match what scan_from_json demands. Counts and masks go through
// double because QJsonValue has no unsigned constructors. The points themselves are left out.
QJsonObject scan_to_json(const RCProjectScan& s)
{
    QJsonArray transform;
    for (int i = 0; i < 16; ++i)
        transform.append(s.metadata.transform.data()[i]);
    QJsonObject options{{"pointSpacing", s.options.pointSpacing},
                        {"keepStructure", s.options.keepStructure},
                        {"filterNoise", s.options.filterNoise}};
    return QJsonObject{{"name", QString::fromStdString(s.metadata.name.str())},
                       {"description", QString::fromStdString(s.metadata.description.str())},
                       {"file", QString::fromStdString(s.file)},
                       {"transform", transform},
                       {"structured", s.metadata.isStructured},
                       {"rows", double(s.metadata.numRows)},
                       {"columns", double(s.metadata.numColumns)},
                       {"pointCount", double(s.pointCount)},
                       {"attributes", double(s.attributes)},
                       {"coordinateType", double(s.coordinateType)},
                       {"options", options}};
}

// A whole number in [0, max] or nothing.
bool whole_number(const QJsonValue& v, double max, double& out)
{
    // A missing key gives an undefined value, which is refused here instead of passing as 0.
    if (!v.isDouble())
        return false;
    out = v.toDouble();
    // Equality with the floor rejects fractions: 2.5 has the floor 2. `out` is set even on
    // failure, so it may be used only after true.
    return out >= 0 && out <= max && std::floor(out) == out;
}

// "<folder>/<plain file name>" with the project's own scan folder.
bool is_scan_file_name(const QString& file, const QString& folder)
{
    const QStringList parts = file.split('/');
    // With folder "site_scans", "site_scans/a.rcscan" passes, while "site_scans/../a" has three
    // parts and "other/a" the wrong folder. A backslash separates folders on Windows, and a zero
    // character would end the name early in a C string.
    return parts.size() == 2 && parts[0] == folder && !parts[1].isEmpty() && parts[1] != "." &&
           parts[1] != ".." && !parts[1].contains('\\') && !parts[1].contains(QChar(0));
}

// Checks every field before the first assignment, so `s` is unchanged on false. A missing
// description is accepted and becomes empty.
bool scan_from_json(const QJsonObject& o, const QString& folder, RCProjectScan& s)
{
    // A value of another type turns into an empty array or object here, and the size and type
    // checks below then refuse it.
    const QJsonArray transform = o.value("transform").toArray();
    const QJsonObject options = o.value("options").toObject();
    double rows = 0, columns = 0, count = 0, attributes = 0, type = 0;
    // The upper bounds make the later casts exact: 4294967295 is the largest uint32_t, and a
    // coordinate type can only be 0 or 1.
    if (!o.value("name").isString() || !o.value("file").isString() || !o.value("structured").isBool() ||
        transform.size() != 16 || !whole_number(o.value("rows"), 4294967295.0, rows) ||
        !whole_number(o.value("columns"), 4294967295.0, columns) ||
        !whole_number(o.value("pointCount"), kMaxExactInteger, count) ||
        !whole_number(o.value("attributes"), double(kAllAttributes), attributes) ||
        !whole_number(o.value("coordinateType"), 1.0, type) || !options.value("pointSpacing").isDouble() ||
        !options.value("keepStructure").isBool() || !options.value("filterNoise").isBool())
        return false;
    double m[16];
    for (int i = 0; i < 16; ++i) {
        if (!transform[i].isDouble() || !std::isfinite(transform[i].toDouble()))
            return false;
        m[i] = transform[i].toDouble();
    }
    const QString file = o.value("file").toString();
    // The range check alone lets unknown bits through: 9 (0x8 | 0x1) is below the full mask 0x187,
    // but 0x8 is no attribute.
    if (!is_scan_file_name(file, folder) || (uint32_t(attributes) & ~kAllAttributes) ||
        !(uint32_t(attributes) & RCAttributePosition))
        return false;
    s.metadata.name = RCString(o.value("name").toString().toStdString());
    s.metadata.description = RCString(o.value("description").toString().toStdString());
    s.metadata.transform = RCMatrix4x4T<double>(m);
    s.metadata.isStructured = o.value("structured").toBool();
    s.metadata.numRows = uint32_t(rows);
    s.metadata.numColumns = uint32_t(columns);
    s.options.pointSpacing = options.value("pointSpacing").toDouble();
    s.options.keepStructure = options.value("keepStructure").toBool();
    s.options.filterNoise = options.value("filterNoise").toBool();
    s.file = file.toStdString();
    s.pointCount = uint64_t(count);
    s.attributes = uint32_t(attributes);
    s.coordinateType = int32_t(type);
    return true;
}

} // namespace

// "Site.rcp" gives "Site_scans". The reader derives the folder from the manifest's present name,
// so a manifest renamed by itself has its entries refused.
std::string scan_folder_name(const std::string& manifest_path)
{
    return (base_without_suffix(manifest_path) + "_scans").toStdString();
}

// A relative manifest path is resolved against the current working directory.
std::string scan_folder_path(const std::string& manifest_path)
{
    const QFileInfo info(QString::fromStdString(manifest_path));
    return (info.absolutePath() + "/" + QString::fromStdString(scan_folder_name(manifest_path)))
        .toStdString();
}

bool write_manifest(const std::string& path, const RCProject& project, std::string& error)
{
    QJsonArray scans;
    for (const RCProjectScan& s : project.scans)
        scans.append(scan_to_json(s));
    const QJsonObject root{{"format", kFormat}, {"version", 1}, {"scans", scans}};
    // The whole text is built in memory first, so the file is replaced in a single step.
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);
    std::string why;
    if (!Platform::replace_file(path, text.constData(), size_t(text.size()), &why)) {
        error = "cannot write " + why;
        return false;
    }
    return true;
}

// Collects the scans in a local project and hands it over at the end; on false `project` is
// unchanged and `error` tells why.
bool read_manifest(const std::string& path, RCProject& project, std::string& error)
{
    std::string bytes, why;
    if (!Platform::read_regular_file(path, size_t(kMaxManifestBytes), bytes, &why)) {
        error = "cannot read " + path + ": " + why;
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &parse);
    const QJsonObject root = doc.object();
    // After a parse error the root is simply an empty object, so these lookups are harmless. A
    // missing or non-numeric version reads as 0 and is refused.
    if (parse.error != QJsonParseError::NoError || root.value("format").toString() != kFormat ||
        root.value("version").toInt() != 1 || !root.value("scans").isArray()) {
        error = path + " is not a project manifest";
        return false;
    }
    const QString folder = QString::fromStdString(scan_folder_name(path));
    RCProject read;
    for (const QJsonValue& v : root.value("scans").toArray()) {
        RCProjectScan s;
        if (!v.isObject() || !scan_from_json(v.toObject(), folder, s)) {
            // The count of entries read so far is the zero-based index of the bad one: if the
            // third is damaged, the message says 2.
            error = path + ": scan entry " + std::to_string(read.scans.size()) + " is damaged";
            return false;
        }
        read.scans.push_back(std::move(s));
    }
    project = std::move(read);
    return true;
}

// Loads the points of all scans into memory together; one unreadable or mismatched file fails the
// whole project and leaves `project` unchanged.
bool read_project(const std::string& path, RCProject& project, std::string& error)
{
    RCProject read;
    if (!read_manifest(path, read, error))
        return false;
    const QString dir = QFileInfo(QString::fromStdString(path)).absolutePath();
    for (RCProjectScan& s : read.scans) {
        // `file` has passed is_scan_file_name, so this joins the manifest's folder, its scan
        // folder and one plain name.
        const std::string file = (dir + "/" + QString::fromStdString(s.file)).toStdString();
        if (!read_scan_file(file, s.points, error))
            return false;
        // Catches a scan file that is valid in itself but belongs to another entry or was
        // exchanged after the manifest was written.
        if (s.points.size() != s.pointCount || s.points.attributes() != s.attributes ||
            s.points.coordinateType() != s.coordinateType) {
            error = file + " does not match its entry in " + path;
            return false;
        }
    }
    project = std::move(read);
    return true;
}

} // namespace Recap
} // namespace Noxa
