// The resolver's rules in one process: which source wins, what a broken
// config file costs (only its broken value, and one stderr line), and that
// every resolve reads the sources anew.
#include "settings/settings_resolver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {

// Creates the missing parent folders first; any short write makes it return false.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).path()) && f.open(QIODevice::WriteOnly)
           && f.write(content) == content.size();
}

// What fn writes to stderr.
template <typename Fn>
QString stderrOf(Fn fn)
{
    // Buffered output from before is flushed to the real stderr first, so that only what fn writes
    // ends up in the capture.
    std::fflush(stderr);
    QTemporaryFile capture;
    if (!capture.open())
        qFatal("no temporary file");
    // Descriptor 2 is saved with dup and then pointed at the temporary file; after fn, stdio is
    // flushed again so its buffer lands in the capture before the old descriptor comes back.
    const int saved = ::dup(2);
    ::dup2(capture.handle(), 2);
    fn();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Writes through the shared descriptor left the offset at the end, so the file is rewound
    // before it is read.
    capture.seek(0);
    return QString::fromUtf8(capture.readAll());
}

} // namespace

// Points XDG_CONFIG_HOME and XDG_CONFIG_DIRS into one temporary folder, so the resolver reads only
// the user and system files that these tests write.
class tst_settings_resolver : public QObject
{
    Q_OBJECT

    QTemporaryDir root;
    QString userFile() const
    {
        return root.filePath(QStringLiteral("user/relaypanel/relaypanel.conf"));
    }
    QString systemFile() const
    {
        return root.filePath(QStringLiteral("system/relaypanel/relaypanel.conf"));
    }

private slots:
    // Runs before every test function and every data row; it removes both files and the
    // environment value, so that nothing from one row reaches the next.
    void init()
    {
        QVERIFY(root.isValid());
        QFile::remove(userFile());
        QFile::remove(systemFile());
        qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("user")).toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", root.filePath(QStringLiteral("system")).toLocal8Bit());
        qunsetenv("RELAYPANEL_COM3");
    }

    // The rows walk down the order command line, environment, user's file, system's file and then
    // the default; an empty commandLine or environment column means that source is not given.
    void firstSourceWins_data()
    {
        QTest::addColumn<QString>("commandLine"); // --port
        QTest::addColumn<QString>("environment"); // RELAYPANEL_COM3
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("origin"); // {user} and {system} name the files

        const QByteArray userPort = "port=/dev/ttyUSB1\n";
        const QByteArray systemPort = "port=/dev/ttyUSB2\n";
        // clang-format off
        QTest::newRow("command line") << "/dev/ttyACM0" << "/dev/ttyS9" << userPort << systemPort
                                      << "/dev/ttyACM0" << "command line";
        QTest::newRow("environment") << "" << "/dev/ttyS9" << userPort << systemPort
                                     << "/dev/ttyS9" << "environment RELAYPANEL_COM3";
        QTest::newRow("user's file") << "" << "" << userPort << systemPort
                                     << "/dev/ttyUSB1" << "file {user}";
        QTest::newRow("system's file") << "" << "" << QByteArray() << systemPort
                                       << "/dev/ttyUSB2" << "file {system}";
        // A user's file that exists but has no port= line does not stop the search: the key is
        // looked up in the next source.
        QTest::newRow("user's file without the key") << "" << "" << QByteArray("log=/tmp/x\n")
                                                     << systemPort << "/dev/ttyUSB2" << "file {system}";
        QTest::newRow("default") << "" << "" << QByteArray() << QByteArray()
                                 << "/dev/ttyS2" << "default";
        // clang-format on
    }

    void firstSourceWins()
    {
        QFETCH(QString, commandLine);
        QFETCH(QString, environment);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, system);
        QFETCH(QString, port);
        QFETCH(QString, origin);
        if (!user.isEmpty())
            QVERIFY(writeFile(userFile(), user));
        if (!system.isEmpty())
            QVERIFY(writeFile(systemFile(), system));
        if (!environment.isEmpty())
            qputenv("RELAYPANEL_COM3", environment.toLocal8Bit());
        SettingsResolver::CommandLineValues values;
        if (!commandLine.isEmpty())
            values.insert(SettingKey::Port, commandLine);

        const Setting setting = SettingsResolver(values).resolve()[SettingKey::Port];
        QCOMPARE(setting.value, port);
        // The paths of the temporary files are known only at run time, so the placeholders are
        // filled in here.
        QCOMPARE(setting.origin(), QString(origin)
                                       .replace(QStringLiteral("{user}"), userFile())
                                       .replace(QStringLiteral("{system}"), systemFile()));
    }

    // A broken value is skipped, the next source is used, and stderr says why.
    void brokenValuesFallThrough_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QString>("problem");

        QTest::newRow("comma") << QByteArray("port=/dev/a,b\n") << "holds a comma";
        QTest::newRow("empty") << QByteArray("port=\n") << "port= value is empty";
        QTest::newRow("not a choice") << QByteArray("port=/dev/ttyUSB1\nbus=maybe\n")
                                      << "bus= value 'maybe' is none of on, off";
        QTest::newRow("no known key") << QByteArray("baud=9600\n") << "none of the lines port=";
    }

    // The system file gives both port and bus, so whichever key the user's line breaks still has a
    // value to fall back on.
    void brokenValuesFallThrough()
    {
        QFETCH(QByteArray, user);
        QFETCH(QString, problem);
        QVERIFY(writeFile(userFile(), user));
        QVERIFY(writeFile(systemFile(), "port=/dev/ttyUSB2\nbus=off\n"));

        Settings settings;
        const QString said = stderrOf([&] { settings = SettingsResolver().resolve(); });
        QVERIFY2(said.contains(userFile()) && said.contains(problem), qPrintable(said));
        // Exactly one stderr line is allowed for one broken file.
        QCOMPARE(said.count(QLatin1Char('\n')), 1);
        // What the broken line would have set comes from the next source.
        QCOMPARE(settings[SettingKey::Bus].value, QStringLiteral("off"));
        // In the "not a choice" row the user's port is valid and wins, so the fallback port is
        // checked only for the other rows.
        if (!user.startsWith("port=/dev/ttyUSB1"))
            QCOMPARE(settings[SettingKey::Port].value, QStringLiteral("/dev/ttyUSB2"));
    }

    // Every grab resolves again: a file fixed or broken in between counts,
    // and a problem is told once for as long as it stays the same.
    void readsAnewAndTellsOnce()
    {
        // One resolver is used throughout, since it is the same instance that must keep quiet
        // about a problem it has already told.
        SettingsResolver resolver;
        QVERIFY(writeFile(userFile(), "port=\n"));
        QVERIFY(!stderrOf([&] { resolver.resolve(); }).isEmpty());
        QVERIFY(stderrOf([&] { resolver.resolve(); }).isEmpty());

        QVERIFY(writeFile(userFile(), "port=/dev/ttyUSB5\n"));
        Settings fixed;
        QVERIFY(stderrOf([&] { fixed = resolver.resolve(); }).isEmpty());
        QCOMPARE(fixed[SettingKey::Port].value, QStringLiteral("/dev/ttyUSB5"));

        // The file went from fixed back to broken, so the problem counts as new and is told again.
        QVERIFY(writeFile(userFile(), "port=\n"));
        QVERIFY(!stderrOf([&] { resolver.resolve(); }).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_settings_resolver)
#include "tst_settings_resolver.moc"
