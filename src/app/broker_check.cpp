/*
 * Loads the plant module on each call, resolves its check function and runs it on the settings and
 * this machine's host name, then maps each line it reports onto a CheckLine.
 */
#include "app/broker_check.h"

#include "app/program_module.h"
#include "plant/plant_module.h"

#include <QLibrary>
#include <QSysInfo>

QList<CheckLine> brokerCheckLines(const PlantSettings &settings)
{
    const QString what = QStringLiteral("broker");
    QLibrary library;
    QString why;
    loadProgramModule(library, plant_module::fileName, &why);
    const auto check = reinterpret_cast<plant_module::Check>(
        library.isLoaded() ? library.resolve(plant_module::checkSymbol) : nullptr);
    // A library that will not load and a missing symbol both end here, as one problem line
    // carrying the loader's reason.
    if (!check)
        return {CheckLine::problem(what,
                                   QStringLiteral("the bridge's module cannot be loaded:") + why,
                                   QStringLiteral("install the package again"))};
    QList<PlantCheckLine> found;
    const QString hostName = QSysInfo::machineHostName();
    check(&settings, &hostName, &found);
    QList<CheckLine> lines;
    // An empty problem marks a passing line, and its advice is then dropped.
    for (const PlantCheckLine &line : std::as_const(found))
        lines << (line.problem.isEmpty() ? CheckLine::ok(line.what)
                                         : CheckLine::problem(line.what, line.problem, line.advice));
    return lines;
}
