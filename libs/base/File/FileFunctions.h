#pragma once
// Small file helpers used across the application. They report by result and a console line.

#include <QString>

#include <string>
#include <vector>

namespace Noxa {

// False for the empty string; true when a file or directory of that name exists.
bool pathExists(const QString& path);
// Creates the directory with all missing parents; true when it exists afterwards.
bool createDirectoryPath(const QString& dir);
// Creates the directory that `filePath` will live in.
bool createPathForFile(const QString& filePath);
// Copies a regular file through a temporary file that replaces the target once complete (see
// FileReplace.h; with a `folder`, the target must lie inside it). Without `overwrite` an existing
// target, or a link in its place, is left alone and the copy fails.
bool copyFile(const QString& from, const QString& to, bool overwrite, bool verbose,
              const QString& folder = QString());
bool removeFile(const QString& path);
// Reads a text file line by line (a final line end gives a last empty line). False when the file
// cannot be opened or is not a regular file.
bool readTextLines(const QString& path, std::vector<std::string>& lines);

} // namespace Noxa
