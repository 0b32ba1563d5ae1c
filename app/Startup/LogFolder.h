#pragma once
// Where the run logs and crash reports live, and how a run's log file is named and opened.
//
// The folder is the user's own application data folder (never a shared temporary folder), made
// with mode 0700. Run logs are "yyyy-MM-dd_HH-mm-ss_<program>.log", named by the run's start time,
// opened truncated at INFO level, never through a symbolic link.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace Noxa {

// The per-user application data folder of the organisation and application names set on the
// application object (e.g. ~/.local/share/Holvane/Tarnell).
QString logFolderPath();

// Creates the folder (and missing parents) and makes it private to the user (mode 0700). False
// when it is not a directory of the current user afterwards.
bool ensurePrivateFolder(const QString& path);

// "yyyy-MM-dd_HH-mm-ss_" + program + ".log"
QString runLogFileName(const QDateTime& start, const QString& program);

// File names of the folder matching "*" + program + ".log", ascending (oldest run first).
QStringList runLogFiles(const QString& folder, const QString& program);

// Opens the file as a log sink (truncated, INFO level). False when it cannot be opened.
bool openRunLogFile(const QString& path);

} // namespace Noxa
