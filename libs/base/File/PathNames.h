#pragma once
// Names that come from data (scan positions, scans, images, snapshots, cleanup files) and end up
// as parts of a path. Such a name must never choose where a file goes: it is reduced to one plain
// path component first, and a finished path is accepted only when it stays inside the folder it
// was built for. The display name is kept unchanged wherever it is shown or stored.

#include <QString>

#include <string>

namespace Noxa {

// Longest component a sanitised name yields, in bytes of UTF-8 (file systems allow 255).
constexpr int kMaxPathComponentBytes = 200;

// One safe path component made from `name`: path separators ("/" and "\") become "_", control
// characters and every ".." are dropped, leading dots are removed (no hidden files, no "." or
// ".."), and the result is cut to kMaxPathComponentBytes at a character boundary. Any other
// character, Cyrillic or Chinese included, stays. An empty result gives `fallback` as it is.
QString sanitize_path_component(const QString& name, const QString& fallback = QString());
// The same on UTF-8 text.
std::string sanitize_path_component(const std::string& name, const std::string& fallback = std::string());

// True when `path` lies strictly inside `folder`. Both are made absolute and cleaned; symbolic
// links along the part of each that exists on disk are resolved first, so a link that leads out
// of the folder counts as outside. An empty folder or path is never inside.
bool path_is_inside(const QString& folder, const QString& path);

} // namespace Noxa
