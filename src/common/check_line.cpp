/*
 * Builds check lines through three factories, one per verdict, and renders each as one line of
 * text whose form the verdict picks. An empty finding or remedy drops its separator.
 */
#include "common/check_line.h"

#include <utility>

CheckLine CheckLine::ok(QString what, QString finding)
{
    return {std::move(what), Verdict::Ok, std::move(finding), {}};
}

CheckLine CheckLine::problem(QString what, QString finding, QString remedy)
{
    return {std::move(what), Verdict::Problem, std::move(finding), std::move(remedy)};
}

CheckLine CheckLine::notChecked(QString what, QString why)
{
    return {std::move(what), Verdict::NotChecked, std::move(why), {}};
}

QString CheckLine::text() const
{
    switch (verdict) {
    case Verdict::Ok:
        return finding.isEmpty() ? what + QStringLiteral(": ok")
                                 : QStringLiteral("%1: ok, %2").arg(what, finding);
    case Verdict::Problem:
        return remedy.isEmpty() ? QStringLiteral("%1: problem: %2").arg(what, finding)
                                : QStringLiteral("%1: problem: %2; %3").arg(what, finding, remedy);
    case Verdict::NotChecked:
        return QStringLiteral("%1: not checked: %2").arg(what, finding);
    }
    // This is reached only for a verdict outside the enum, and the line then shows just what was
    // checked.
    return what;
}
