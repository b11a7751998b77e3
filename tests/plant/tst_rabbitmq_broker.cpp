// The RabbitMQ fixture: a plant client gets back what it retained, and none
// of the broker's processes outlives it, although the node starts helpers in
// sessions of their own and, left to itself, an epmd daemon.
#include "mqtt_client.h"
#include "process_probe.h"
#include "rabbitmq_broker.h"

#include <QFile>
#include <QTest>

namespace {

// Every process the broker started, at any depth, and nothing else: its
// HOME is the broker's folder. A zombie shows no environment.
QStringList processesOf(const QString &folder)
{
    const QByteArray home = "HOME=" + QFile::encodeName(folder);
    QStringList found;
    for (const pid_t pid : process_probe::allProcesses()) {
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environment.open(QIODevice::ReadOnly)
            && environment.readAll().split('\0').contains(home))
            found.append(QStringLiteral("%1 %2").arg(pid).arg(
                QString::fromStdString(process_probe::commandLine(pid))));
    }
    return found;
}

} // namespace

class tst_rabbitmq_broker : public QObject
{
    Q_OBJECT

private slots:
    void retainsAndLeavesNothingRunning()
    {
        QString folder;
        {
            RabbitMqBroker broker;
            QVERIFY2(broker.start(), qPrintable(broker.log()));
            folder = broker.folder();
            QVERIFY(!processesOf(folder).isEmpty());

            MqttClient plant(broker.port(), {});
            QVERIFY2(plant.waitConnected(), qPrintable(broker.log()));
            QVERIFY(plant.publish(QStringLiteral("plant/relay/1"), "on", true));
            // The publication may still be on its way when a subscriber comes.
            QTRY_COMPARE_WITH_TIMEOUT(
                retainedMessages(broker.port(), QStringLiteral("plant/relay/1")).size(), 1, 10000);
            const MqttClient::Message kept =
                retainedMessages(broker.port(), QStringLiteral("plant/relay/1")).value(0);
            QCOMPARE(kept.payload, QByteArray("on"));
            QVERIFY(kept.retained);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(processesOf(folder).isEmpty(),
                                  qPrintable(processesOf(folder).join(QLatin1Char('\n'))), 5000);
    }
};

QTEST_GUILESS_MAIN(tst_rabbitmq_broker)
#include "tst_rabbitmq_broker.moc"
