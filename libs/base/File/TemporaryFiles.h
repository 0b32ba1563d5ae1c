#pragma once
// The temporary files the program writes a file through before renaming it over the target
// (Platform::temporary_file_name): "<target>.<6 characters of [0-9A-Za-z]>.tmp" beside the target.
// A save that is killed between writing and renaming leaves one behind; opening a project removes
// those of its own folders.
//
// Saves of JSON documents once used "<base>_<yyyy-MM-dd-hh-mm-ss-zzz>-<4 characters>.<suffix>"
// (the name a backup copy still gets). Such a name is taken for a temporary file only where the
// caller knows which target it stood for.

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace Noxa {

// True for a file name (no folder) of the form Platform::temporary_file_name gives; with a non-empty
// `target_name`, only for a temporary file of that file name.
bool isTemporaryFileName(const QString& name, const QString& target_name = QString());
// True for a file name of the older form of a JSON save's temporary file whose target was
// "<base>.<suffix>"; an empty `base` stands for any base.
bool isOldJsonTemporaryFileName(const QString& name, const QString& base, const QString& suffix);

// Removes the regular files of `folder` (and, with `recursive`, of every folder below it) whose
// path relative to `folder` `is_stale` accepts. Symbolic links are neither followed nor removed.
// Every removal is logged; returns the relative paths of the files removed.
QStringList removeStaleTemporaryFiles(const QString& folder, bool recursive,
                                      const std::function<bool(const QString&)>& is_stale);

} // namespace Noxa
