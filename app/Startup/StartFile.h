#pragma once
// The project named on the command line, opened once start-up is complete.

#include <QString>
#include <QStringList>

namespace Noxa {

// The command-line text: the arguments after the program's own path, joined by blanks, so that a
// single path argument arrives whole.
QString commandLineText(const QStringList& arguments);

// The start file for a command-line text: every double quote removed, the rest taken as one path;
// its absolute path when its suffix is exactly "tgx" and a file or directory exists there, else
// an empty string.
QString acceptedStartFile(const QString& command_line);

// Why a non-empty command-line text gives no start file, naming the path: "not found: <path>", or
// "not a project file (.tgx): <path>"; empty when the text is empty or names a start file.
QString startFileProblem(const QString& command_line);

} // namespace Noxa
