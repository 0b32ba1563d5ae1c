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
// Copies a file; with `overwrite` an existing target is removed first.
bool copyFile(const QString& from, const QString& to, bool overwrite, bool verbose);
bool removeFile(const QString& path);
// Reads a text file line by line (a final line end gives a last empty line). False when the file
// cannot be opened or is not a regular file.
bool readTextLines(const QString& path, std::vector<std::string>& lines);

} // namespace Noxa
