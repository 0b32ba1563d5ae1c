/*
 * Builds the strings by which the program presents itself from the name constants and the build's
 * version numbers. The window title and the crash metadata both take their version from
 * versionText(), so the two agree.
 */
#include "app/Startup/AppIdentity.h"

#include "app/Startup/BuildInfo.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Noxa {

QString versionText()
{
    return QStringLiteral("%1.%2.%3")
        .arg(BuildInfo::kVersionMajor)
        .arg(BuildInfo::kVersionMinor)
        .arg(BuildInfo::kVersionPatch);
}

const char* buildRevision()
{
    return BuildInfo::kRevision;
}

const char* buildTimestamp()
{
    return BuildInfo::kTimestamp;
}

std::string applicationTitle()
{
    return std::string(kProductName) + " - Registration Tool";
}

QString windowTitleText()
{
    return QString::fromLatin1(kOrganizationName) + QLatin1Char(' ') +
           QString::fromStdString(applicationTitle()) + QStringLiteral(" v") + versionText();
}

QByteArray crashMetadataJson()
{
    // QJsonObject keeps its members sorted by key: app, product, revision, version.
    QJsonObject metadata;
    // fromLatin1 turns each byte into one character, which is right as long as these constants are
    // plain ASCII; a name with accented letters in a UTF-8 source would come out garbled.
    metadata.insert(QStringLiteral("app"), QString::fromLatin1(kProgramName));
    metadata.insert(QStringLiteral("product"), QString::fromLatin1(kProductName));
    metadata.insert(QStringLiteral("revision"), QString::fromLatin1(buildRevision()));
    metadata.insert(QStringLiteral("version"), versionText());
    return QJsonDocument(metadata).toJson(QJsonDocument::Compact);
}

} // namespace Noxa
