// relaypanel --show-settings: each setting's value and where it came from,
// for each source, as the built program prints it without a display.
#include "headless_panel.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Creates the parent directories first, because neither config directory exists in a fresh
// QTemporaryDir. Opening WriteOnly truncates the file. The result is true only when every byte was
// written, so a failed mkpath, open or short write makes the caller's QVERIFY fail.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).path()) && f.open(QIODevice::WriteOnly)
           && f.write(content) == content.size();
}

} // namespace

// Runs the built program once per data row, each with its own temporary XDG tree. It checks the
// one output line for port and the one for log. Read together, the rows give this order for each
// setting separately: command line, then RELAYPANEL_COM3 (port only), then the user file, then the
// system file, then the default.
class TestShowSettings : public QObject
{
    Q_OBJECT
private slots:
    void valueAndOrigin_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("environment"); // RELAYPANEL_COM3
        QTest::addColumn<QByteArray>("userFile");
        QTest::addColumn<QByteArray>("systemFile");
        QTest::addColumn<QString>("port"); // the line; {user} and {system} name the files
        QTest::addColumn<QString>("log");

        // Both settings sit in `both`, so whenever it is a file's content, a higher source that
        // also sets a value is shown winning over a file that has one too.
        const QByteArray both = "port=/dev/ttyUSB7\nlog=/var/log/bench.log\n";
        // clang-format off
        QTest::newRow("command line")
            << QStringList{"--port", "/dev/ttyACM0", "--log", "/tmp/cli.log"} << "/dev/ttyUSB1"
            << both << both
            << "port=/dev/ttyACM0\tcommand line" << "log=/tmp/cli.log\tcommand line";
        // Only port has an environment variable, so log still comes from the user file even though
        // the system file also has it.
        QTest::newRow("environment, port only")
            << QStringList{} << "/dev/ttyUSB1" << QByteArray("log=/tmp/user.log\n") << both
            << "port=/dev/ttyUSB1\tenvironment RELAYPANEL_COM3" << "log=/tmp/user.log\tfile {user}";
        // An empty environment string removes the variable rather than setting it empty, so the
        // user file supplies both settings.
        QTest::newRow("user file")
            << QStringList{} << "" << QByteArray("port=/dev/ttyUSB2\nlog=/tmp/user.log\n") << both
            << "port=/dev/ttyUSB2\tfile {user}" << "log=/tmp/user.log\tfile {user}";
        // An empty QByteArray means the user file is not created at all, so both values fall
        // through to the system file.
        QTest::newRow("system file")
            << QStringList{} << "" << QByteArray() << both
            << "port=/dev/ttyUSB7\tfile {system}" << "log=/var/log/bench.log\tfile {system}";
        // The user file exists but holds only baud, so neither setting comes from it: port falls
        // to the system file and log comes from the command line.
        QTest::newRow("each from its own source")
            << QStringList{"--log", "/tmp/cli.log"} << "" << QByteArray("baud=9600\n")
            << QByteArray("port=/dev/ttyUSB7\n")
            << "port=/dev/ttyUSB7\tfile {system}" << "log=/tmp/cli.log\tcommand line";
        // With no files and no variable, log has no default value, so its line is "log=" followed
        // directly by the tab.
        QTest::newRow("defaults")
            << QStringList{} << "" << QByteArray() << QByteArray()
            << "port=/dev/ttyS2\tdefault" << "log=\tdefault";
        // clang-format on
    }

    void valueAndOrigin()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, environment);
        QFETCH(QByteArray, userFile);
        QFETCH(QByteArray, systemFile);
        QFETCH(QString, port);
        QFETCH(QString, log);

        // Both paths mirror the XDG layout under one temporary root, which is removed when the row
        // ends.
        QTemporaryDir root;
        const QString user = root.filePath(QStringLiteral("config/relaypanel/relaypanel.conf"));
        const QString system = root.filePath(QStringLiteral("xdg/relaypanel/relaypanel.conf"));
        if (!userFile.isEmpty())
            QVERIFY(writeFile(user, userFile));
        if (!systemFile.isEmpty())
            QVERIFY(writeFile(system, systemFile));
        QProcessEnvironment e = environmentWithoutDisplay();
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        e.insert(QStringLiteral("XDG_CONFIG_DIRS"), root.filePath(QStringLiteral("xdg")));
        // The variable is removed explicitly, so a RELAYPANEL_COM3 inherited from the test runner
        // cannot change a row's port source.
        if (environment.isEmpty())
            e.remove(QStringLiteral("RELAYPANEL_COM3"));
        else
            e.insert(QStringLiteral("RELAYPANEL_COM3"), environment);

        QProcess panel;
        panel.setProcessEnvironment(e);
        panel.start(QStringLiteral(RELAYPANEL_EXECUTABLE),
                    QStringList{QStringLiteral("--show-settings")} + arguments);
        QVERIFY(panel.waitForFinished(10000));
        QCOMPARE(panel.exitCode(), 0);
        // SkipEmptyParts drops the empty piece after the final newline.
        const QStringList lines = QString::fromUtf8(panel.readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Takes the line by value, so the replacements change a copy. For example
        // "log=/tmp/user.log\tfile {user}" becomes "log=/tmp/user.log\tfile
        // <root>/config/relaypanel/relaypanel.conf".
        const auto named = [&](QString line) {
            return line.replace(QStringLiteral("{user}"), user)
                .replace(QStringLiteral("{system}"), system);
        };
        // Checks for a whole line equal to the expected one, so other settings such as baud and
        // the order of lines do not matter. On failure the full output is printed.
        QVERIFY2(lines.contains(named(port)), qPrintable(lines.join('\n')));
        QVERIFY2(lines.contains(named(log)), qPrintable(lines.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestShowSettings)
#include "tst_show_settings.moc"
