// Twenty panels, each with its own device, on one broker: all online, and a
// command to each reaches its own device and no other.

#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "panel_process.h"
#include "vocabulary/wire.h"

#include <QTest>

#include <memory>
#include <vector>

class TestPlantMany : public QObject
{
    Q_OBJECT
private slots:
    void twentyPanelsOnOneBroker()
    {
        constexpr int panels = 20;
        MosquittoBroker broker;
        QVERIFY(broker.start());
        MqttClient plant(broker.port(), {QStringLiteral("relaypanel/+/availability")});
        QVERIFY(plant.waitConnected());
        std::vector<std::unique_ptr<PanelProcess>> started;
        const auto id = [](int i) { return QStringLiteral("many%1").arg(i); };
        for (int i = 0; i < panels; ++i)
            started.push_back(std::make_unique<PanelProcess>(broker.url(), id(i)));
        for (int i = 0; i < panels; ++i)
            QVERIFY2(plant.waitFor("relaypanel/" + id(i) + "/availability", "online", 60000),
                     qPrintable(id(i)));

        for (int i = 0; i < panels; ++i)
            QVERIFY(plant.publish(
                "relaypanel/" + id(i) + "/channel/" + (i % 2 ? "10" : "11") + "/set", "ON"));
        for (int i = 0; i < panels; ++i) {
            const QByteArray expected = i % 2 ? wire::channel10.on : wire::channel11.on;
            QCOMPARE(started[size_t(i)]->device.readAtLeast(6, 20000), expected);
        }
        for (int i = 0; i < panels; ++i)
            QCOMPARE(started[size_t(i)]->device.readUntilQuiet(200), QByteArray());
    }
};

QTEST_MAIN(TestPlantMany)
#include "tst_plant_many.moc"
