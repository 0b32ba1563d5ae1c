/*
 * Composes the notice texts from a job's success flag, its count of added positions and its
 * reported lines. The outcome picks the head line, and the reported lines follow below it through
 * shared helpers that limit both their number and their length. The functions keep no state, so
 * the caller has to pass the complete report.
 */
#include "app/Processing/JobOutcomeText.h"

namespace Noxa {

namespace {

// A line of 160 characters stays whole; one of 161 becomes its first 159 plus the ellipsis, so the
// result keeps within the limit.
QString cut_line(const QString& line)
{
    return line.size() > kShownReportLineLength ? line.left(kShownReportLineLength - 1) + QChar(0x2026)
                                                : line;
}

QString shown_lines(const QStringList& lines)
{
    QStringList shown;
    for (int i = 0; i < lines.size() && i < kShownReportLines; ++i)
        shown << cut_line(lines[i]);
    // Eight reported lines give the first six and then "and 2 more".
    if (lines.size() > kShownReportLines)
        shown << QStringLiteral("and %1 more (see the log)").arg(lines.size() - kShownReportLines);
    return shown.join(QLatin1Char('\n'));
}

QString with_lines(const QString& head, const QStringList& lines)
{
    return lines.isEmpty() ? head : head + QLatin1Char('\n') + shown_lines(lines);
}

QString positions_added(int added)
{
    return added == 1 ? QStringLiteral("1 scan position added")
                      : QStringLiteral("%1 scan positions added").arg(added);
}

} // namespace

QString reason_line(const QString& why)
{
    // Without a line break indexOf() returns -1, and left(-1) gives the whole string.
    return cut_line(why.left(why.indexOf(QLatin1Char('\n'))));
}

QString import_outcome_text(bool ok, int added, const QStringList& lines)
{
    if (ok)
        return with_lines(positions_added(added), lines);
    if (added > 0 && lines.isEmpty())
        return QStringLiteral("import failed in part: ") + positions_added(added);
    if (added > 0)
        return with_lines(QStringLiteral("import failed in part: ") + positions_added(added) +
                              QStringLiteral(", not imported:"),
                          lines);
    return with_lines(QStringLiteral("import failed"), lines);
}

QString export_outcome_text(bool ok, const QStringList& lines)
{
    // A successful export with nothing to report gives an empty text, which JobRunner::showOutcome
    // takes as no notice at all.
    if (ok)
        return shown_lines(lines);
    return with_lines(QStringLiteral("export failed"), lines);
}

} // namespace Noxa
