/*
 * Turns the command line into at most one project path. startFileProblem() asks
 * acceptedStartFile() first, so a text yields either a start file or a reason, not both.
 */
#include "app/Startup/StartFile.h"

#include "base/File/FileFunctions.h"

#include <QFileInfo>

namespace Noxa {

QString commandLineText(const QStringList& arguments)
{
    return arguments.mid(1).join(QLatin1Char(' '));
}

QString acceptedStartFile(const QString& command_line)
{
    QString path = command_line;
    path.remove(QLatin1Char('"'));
    const QFileInfo info(path);
    // suffix() is the part after the last dot and the comparison is case-sensitive: "a.old.tgx"
    // passes, "a.TGX" does not.
    if (info.suffix() != QLatin1String("tgx"))
        return {};
    const QString absolute = info.absoluteFilePath();
    return pathExists(absolute) ? absolute : QString();
}

QString startFileProblem(const QString& command_line)
{
    QString path = command_line;
    path.remove(QLatin1Char('"'));
    if (path.trimmed().isEmpty() || !acceptedStartFile(command_line).isEmpty())
        return {};
    const QFileInfo info(path);
    if (info.suffix() != QLatin1String("tgx"))
        return QStringLiteral("not a project file (.tgx): ") + path;
    return QStringLiteral("not found: ") + info.absoluteFilePath();
}

} // namespace Noxa
