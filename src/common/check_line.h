#pragma once

#include <QString>

// One line of relaypanel --check: what was looked at, and what was found.
// A problem says what to do about it; a check that this machine cannot
// answer (no udev database, no systemd) says why, and is no problem.
struct CheckLine
{
    enum class Verdict { Ok, Problem, NotChecked };

    QString what; // "device /dev/ttyUSB0"
    Verdict verdict = Verdict::Ok;
    // Ok: what was seen, may be empty; Problem: what is wrong;
    // NotChecked: why the check cannot be made here.
    QString finding;
    QString remedy; // a problem's: what to do about it

    static CheckLine ok(QString what, QString finding = {});
    static CheckLine problem(QString what, QString finding, QString remedy = {});
    static CheckLine notChecked(QString what, QString why);

    bool isProblem() const { return verdict == Verdict::Problem; }

    // "WHAT: ok, FINDING", "WHAT: problem: FINDING; REMEDY" or
    // "WHAT: not checked: WHY".
    QString text() const;
};
