#pragma once
// What the window says when an import or export ends: what was done, and for each file or scan
// that was skipped its name and the first line of the reason, as the job reported them. Other
// failures the window reports (a project that cannot be opened) show their reason the same way.

#include <QString>
#include <QStringList>

namespace Noxa {

// At most this many reported lines are shown; the rest are counted ("see the log").
constexpr int kShownReportLines = 6;
// A longer reported line is cut with an ellipsis.
constexpr int kShownReportLineLength = 160;

// The first line of a reason, cut as a reported line is: what the window shows of it.
QString reason_line(const QString& why);

// The text of an import's notice: how many scan positions were added, then the reported lines.
// A failed import with positions added says that it failed in part.
QString import_outcome_text(bool ok, int added, const QStringList& lines);
// The text of an export's notice: "export failed" (when it failed) and the reported lines.
QString export_outcome_text(bool ok, const QStringList& lines);

} // namespace Noxa
