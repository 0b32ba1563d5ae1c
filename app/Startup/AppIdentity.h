#pragma once
// The program's names, version and build constants: they name the settings store, the log and
// crash-report files, the window title and the crash metadata.

#include <QByteArray>
#include <QString>

#include <string>

namespace Noxa {

constexpr const char* kOrganizationName = "Holvane"; // settings store: organisation
constexpr const char* kApplicationName = "Tarnell";  // settings store: application
constexpr const char* kProductName = "Tarnell";
constexpr const char* kProgramName = "TarnellRegister"; // log files, crash reports, settings keys

// "2.4.3"
QString versionText();
// The build's source revision (short hexadecimal) and time ("yyyy-MM-ddTHH:mm:ss").
const char* buildRevision();
const char* buildTimestamp();

// "Tarnell - Registration Tool"
std::string applicationTitle();
// "Holvane Tarnell - Registration Tool v2.4.3"
QString windowTitleText();

// Compact JSON with the members app, product, revision and version (in that order).
QByteArray crashMetadataJson();

} // namespace Noxa
