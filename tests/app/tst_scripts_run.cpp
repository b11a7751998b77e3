// scripts/run decides by the panel's own settings whether a device is
// configured: a config file that sets something else but no port= still
// gets the simulated device.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

class TestScriptsRun : public QObject
{
    Q_OBJECT
private slots:
    void configWithoutPortStartsTheSimulator()
    {
        QTemporaryDir root;
        const QString bin = root.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QFile::link(QStringLiteral(RELAYPANEL_EXECUTABLE), bin + "/relaypanel"));
        QVERIFY(QFile::link(QStringLiteral(RELAYPANEL_SIM_EXECUTABLE), bin + "/relaypanel-sim"));
        const QString record = root.filePath(QStringLiteral("record.log"));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("config/relaypanel"))));
        QFile conf(root.filePath(QStringLiteral("config/relaypanel/relaypanel.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("log=" + record.toUtf8() + "\n");
        conf.close();

        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("RELAYPANEL_COM3"));
        e.insert(QStringLiteral("RELAYPANEL_BIN_DIR"), bin);
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        e.insert(QStringLiteral("XDG_CONFIG_DIRS"), root.filePath(QStringLiteral("xdg")));
        e.insert(QStringLiteral("TMPDIR"), root.path());
        QProcess run;
        run.setProcessEnvironment(e);
        run.setProcessChannelMode(QProcess::MergedChannels);
        // A session of its own, so that a Ctrl-C can reach the script, the
        // simulator and the panel together.
        run.setChildProcessModifier([] { ::setsid(); });
        run.start(QStringLiteral(RELAYPANEL_SCRIPTS_RUN),
                  {QStringLiteral("-platform"), QStringLiteral("offscreen")});
        QVERIFY(run.waitForStarted());
        const auto stop = qScopeGuard([&] {
            ::kill(-pid_t(run.processId()), SIGINT);
            if (!run.waitForFinished(10000))
                ::kill(-pid_t(run.processId()), SIGKILL);
        });

        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += run.readAll()).contains("using the simulated device at"),
                                 20000);
        // The panel grabbed the simulator's device, and its record says so.
        const QString link = root.filePath(QStringLiteral("relaypanel-sim."));
        const auto grabbedTheSimulator = [&] {
            QFile f(record);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains(" grab " + link.toUtf8());
        };
        QTRY_VERIFY_WITH_TIMEOUT(grabbedTheSimulator(), 20000);
    }
};

QTEST_GUILESS_MAIN(TestScriptsRun)
#include "tst_scripts_run.moc"
