// The window and its bridge on a real broker: commands from the plant reach
// the device through the buttons' handlers, the panel's state and record
// reach the plant (the record also across an outage), and whatever is not a
// command is refused.

#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "panel_on_broker.h"
#include "process_probe.h"
#include "plant/refusal_tally.h"
#include "raw_mqtt_client.h"
#include "record/held_lines.h"
#include "vocabulary/record_lines.h"
#include "vocabulary/wire.h"

#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString base = QStringLiteral("relaypanel/bench3/");

QString topic(const char *rest)
{
    return base + QLatin1String(rest);
}

// What the test process writes on stderr meanwhile, kept in a file.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), 2);
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        std::fclose(m_file);
    }
    QString text() const
    {
        std::fflush(stderr);
        QFile f;
        f.open(::fileno(m_file), QIODevice::ReadOnly);
        f.seek(0);
        return QString::fromLocal8Bit(f.readAll());
    }

private:
    int m_saved = -1;
    std::FILE *m_file = nullptr;
};

// The bridge's lines on stderr that tell of an outage: one an outage, however
// many attempts it takes.
int outageLines(const QString &text)
{
    return int(text.split(QLatin1Char('\n'))
                   .filter(QStringLiteral(": mqtt: "))
                   .filter(QStringLiteral("trying again"))
                   .size());
}

// A broker, the plant's client on it, and the panel joining it.
struct OnlinePanel
{
    explicit OnlinePanel(const QStringList &subscriptions = {base + QStringLiteral("#")})
        : plant(broker.port(), subscriptions), panel(broker.url())
    {}
    bool online()
    {
        return brokerStarted && plant.waitConnected()
               && plant.waitFor(topic("availability"), "online");
    }

    MosquittoBroker broker;
    bool brokerStarted = broker.start();
    MqttClient plant;
    PanelOnBroker panel;
};

} // namespace

class TestPlantWindow : public QObject
{
    Q_OBJECT
private slots:
    void commandsClicksAndReleaseReachThePlant()
    {
        OnlinePanel p;
        QVERIFY(p.online());
        auto &[broker, started, plant, panel] = p;
        QVERIFY(plant.waitFor(topic("port"), "open"));

        QVERIFY(plant.publish(topic("channel/11/set"), "ON"));
        QCOMPARE(panel.device.readAtLeast(6), wire::channel11.on);
        QVERIFY(plant.waitFor(topic("channel/11"), "ON"));
        QVERIFY(panel.waitForLine(
            QStringLiteral("send i01111 (mqtt relaypanel/bench3/channel/11/set)")));

        QTest::mouseClick(panel.form->Button3, Qt::LeftButton);
        QCOMPARE(panel.device.readAtLeast(6), wire::channel10.on);
        QVERIFY(plant.waitFor(topic("channel/10"), "ON"));

        QTest::mouseClick(panel.form->Button1, Qt::LeftButton);
        QVERIFY(plant.waitFor(topic("port"), "released"));
        // A command with no port to send it on: refused, and said why.
        QVERIFY(plant.publish(topic("channel/10/set"), "OFF"));
        QVERIFY(plant.waitForContaining(topic("error"), "released"));

        // The states are retained: a dashboard that comes later sees them.
        QHash<QString, QByteArray> retained;
        for (const MqttClient::Message &m : retainedMessages(broker.port(), base + "#"))
            retained.insert(m.topic, m.payload);
        QCOMPARE(retained.value(topic("channel/11")), QByteArray("ON"));
        QCOMPARE(retained.value(topic("channel/10")), QByteArray("ON"));
        QCOMPARE(retained.value(topic("port")), QByteArray("released"));
        QVERIFY(!retained.contains(topic("record")));
    }

    void aReportAndItsRecordReachThePlant()
    {
        OnlinePanel p;
        QVERIFY(p.online());
        auto &[broker, started, plant, panel] = p;

        panel.device.write(wire::reportOn);
        QCOMPARE(panel.device.readAtLeast(12), wire::followOn);
        QVERIFY(plant.waitFor(topic("channel/12"), "ON"));
        QVERIFY(plant.waitFor(topic("channel/11"), "ON"));
        QVERIFY(plant.waitFor(topic("channel/10"), "OFF"));
        // The record's lines as the record wrote them, in order.
        QVERIFY(plant.waitForContaining(topic("record"), "send i01100"));
        QStringList published;
        for (const MqttClient::Message &m : plant.messages())
            if (m.topic == topic("record"))
                published << QString::fromUtf8(m.payload);
        const qsizetype first = panel.lines.indexOf(published.constFirst());
        QVERIFY(first >= 0);
        QCOMPARE(panel.lines.mid(first, published.size()), published);
    }

    void whatIsNoCommandIsRefused_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("retain");
        // clang-format off
        QTest::newRow("TOGGLE") << "channel/11/set" << QByteArray("TOGGLE") << false;
        QTest::newRow("empty") << "channel/11/set" << QByteArray() << false;
        QTest::newRow("lower case, a space") << "channel/11/set" << QByteArray("on ") << false;
        QTest::newRow("a number") << "channel/10/set" << QByteArray("1") << false;
        QTest::newRow("not UTF-8") << "channel/11/set" << QByteArray("\xc3\x28\xff") << false;
        QTest::newRow("800 KB") << "channel/11/set" << QByteArray(800 * 1024, 'O') << false;
        QTest::newRow("channel 12") << "channel/12/set" << QByteArray("ON") << false;
        QTest::newRow("deeper") << "channel/11/set/later" << QByteArray("ON") << false;
        QTest::newRow("retained, live") << "channel/11/set" << QByteArray("ON") << true;
        QTest::newRow("port, deeper") << "port/set/now" << QByteArray("GRAB") << false;
        QTest::newRow("port, retained") << "port/set" << QByteArray("RELEASE") << true;
        // clang-format on
    }
    void whatIsNoCommandIsRefused()
    {
        QFETCH(QString, to);
        QFETCH(QByteArray, payload);
        QFETCH(bool, retain);
        // Not the command topics: the test keeps what it receives.
        OnlinePanel p({topic("availability"), topic("error")});
        QVERIFY(p.online());
        auto &[broker, started, plant, panel] = p;
        const long before = process_probe::residentKiB(::getpid());

        for (int i = 0; i < 3; ++i)
            QVERIFY(plant.publish(base + to, payload, retain));
        QVERIFY(plant.waitForContaining(topic("error"), (base + to).toUtf8()));
        QVERIFY(panel.waitForLine(QStringLiteral("mqtt refused ") + base + to));
        // The first in its own words; those that follow within a second are
        // summed up at its end.
        const auto refused = [&] {
            qint64 n = 0;
            for (const QString &line : std::as_const(panel.lines))
                if (const auto l = record::parse(line);
                    l && l->event == QLatin1String("mqtt") && l->detail.startsWith("refused "))
                    n += record::commandsRefusedIn(l->detail);
            return n;
        };
        QVERIFY(QTest::qWaitFor([&] { return refused() == 3; }));
        QVERIFY(panel.lines.filter(QStringLiteral("mqtt refused")).size() <= 2);
        QCOMPARE(panel.device.readAvailable(), QByteArray());
        if (process_probe::residentMemoryIsMeaningful)
            QVERIFY(process_probe::residentKiB(::getpid()) - before < 5 * 1024);

        // The panel goes on taking commands, its port still open.
        QVERIFY(plant.publish(topic("channel/10/set"), "OFF"));
        QCOMPARE(panel.device.readAtLeast(6), wire::channel10.off);
        QVERIFY(panel.errors.isEmpty());
    }

    // Two hundred of one message in one TCP write are answered as one: Home
    // Assistant's online by one round of discovery, a refused command by one
    // line and one sum, a refused retained one by one clearing, and at most
    // one more of each at the end of the second.
    void aBurstIsAnsweredOnce_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("retain");
        QTest::addColumn<QString>("answeredOn"); // where the answers are counted
        QTest::addColumn<QByteArray>("answer"); // what they hold
        const QString config = QStringLiteral("homeassistant/switch/bench3_11/config");
        // clang-format off
        QTest::newRow("Home Assistant online") << "homeassistant/status" << QByteArray("online") << false << config << QByteArray("Channel 11");
        QTest::newRow("refused") << topic("channel/11/set") << QByteArray("TOGGLE") << false << topic("error") << QByteArray("TOGGLE");
        QTest::newRow("retained") << topic("channel/11/set") << QByteArray("ON") << true << topic("channel/11/set") << QByteArray();
        // clang-format on
    }
    void aBurstIsAnsweredOnce()
    {
        QFETCH(QString, to);
        QFETCH(QByteArray, payload);
        QFETCH(bool, retain);
        QFETCH(QString, answeredOn);
        QFETCH(QByteArray, answer);
        OnlinePanel p({topic("availability"), topic("error"), answeredOn});
        QVERIFY(p.online());
        auto &[broker, started, plant, panel] = p;
        RawMqttClient raw(broker.port());
        QVERIFY(raw.connectToBroker());
        const auto answers = [&] {
            int n = 0;
            for (const MqttClient::Message &m : plant.messages())
                n += m.topic == answeredOn
                     && (answer.isEmpty() ? m.payload.isEmpty() : m.payload.contains(answer));
            return n;
        };
        // Discovery's configs came with the connection.
        if (answeredOn.startsWith(QLatin1String("homeassistant/")))
            QVERIFY(QTest::qWaitFor([&] { return answers() > 0; }));
        plant.clear();

        const int burst = 200;
        QVERIFY(raw.writeBurst(
            QList<QByteArray>(burst, RawMqttClient::publishPacket(to, payload, retain))));
        QVERIFY(QTest::qWaitFor([&] { return answers() > 0; }));
        // Whatever is still to come, comes within the second after the
        // first answer.
        QTest::qWait(1500);
        QVERIFY2(answers() <= 2, qPrintable(QString::number(answers())));
        qint64 refused = 0;
        for (const MqttClient::Message &m : plant.messages())
            if (m.topic == topic("error"))
                refused += record::commandsRefusedIn(QString::fromUtf8(m.payload));
        QCOMPARE(refused, to.startsWith(base) ? qint64(burst) : 0);
        // The last of a retained burst is off the broker too.
        if (retain)
            QVERIFY(retainedMessages(broker.port(), to).isEmpty());
        QCOMPARE(panel.device.readAvailable(), QByteArray());
    }

    // More kinds of refusal at once than are told apart: the first kinds in
    // their own words, the rest summed up together on the panel's topics.
    void manyKindsOfRefusalAreLumped()
    {
        OnlinePanel p({topic("availability")});
        QVERIFY(p.online());
        auto &[broker, started, plant, panel] = p;
        RawMqttClient raw(broker.port());
        QVERIFY(raw.connectToBroker());
        const int kinds = 200;
        QList<QByteArray> burst;
        for (int channel = 100; channel < 100 + kinds; ++channel)
            burst << RawMqttClient::publishPacket(
                base + QStringLiteral("channel/%1/set").arg(channel), "ON");
        QVERIFY(raw.writeBurst(burst));

        const auto refusals = [&] {
            QStringList details;
            for (const QString &line : std::as_const(panel.lines))
                if (const auto l = record::parse(line);
                    l && l->event == QLatin1String("mqtt") && l->detail.startsWith("refused "))
                    details << l->detail;
            return details;
        };
        const auto refused = [&] {
            qint64 n = 0;
            for (const QString &detail : refusals())
                n += record::commandsRefusedIn(detail);
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(refused(), qint64(kinds), 5000);
        QVERIFY2(refusals().size() <= RefusalTally::maxKinds + 2,
                 qPrintable(QString::number(refusals().size())));
        QCOMPARE(
            refusals().filter(QStringLiteral(" commands on ") + base + QStringLiteral("# ")).size(),
            1);
    }

    void aRetainedCommandLeftBeforeStartIsNotActedOn()
    {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        MqttClient plant(broker.port(), {base + QStringLiteral("#")});
        QVERIFY(plant.waitConnected());
        QVERIFY(plant.publish(topic("channel/11/set"), "ON", true));
        QVERIFY(plant.waitFor(topic("channel/11/set"), "ON"));

        PanelOnBroker panel(broker.url());
        QVERIFY(panel.waitForLine(QStringLiteral("retained command is never acted on")));
        QCOMPARE(panel.device.readAvailable(), QByteArray());
        QVERIFY(!plant.waitFor(topic("channel/11"), "ON", 500));
    }

    void theBrokerGoesAndComesBack()
    {
        StderrCapture stderrText;
        MosquittoBroker broker;
        QVERIFY(broker.start());
        PanelOnBroker panel(broker.url());
        // The record and stderr say which broker and which protocol.
        QVERIFY(panel.waitForLine(QStringLiteral("mqtt connected ") + broker.url()
                                  + QStringLiteral(" (MQTT 5)")));
        QVERIFY(QTest::qWaitFor([&] {
            return stderrText.text().contains(QStringLiteral("connected to ") + broker.url()
                                              + QStringLiteral(" (MQTT 5) as bench3"));
        }));

        broker.stop();
        QVERIFY(panel.waitForLine(QStringLiteral("mqtt lost ") + broker.url()));
        // The buttons work on without the plant.
        QTest::mouseClick(panel.form->Button2, Qt::LeftButton);
        QCOMPARE(panel.device.readAtLeast(6), wire::channel11.on);
        QVERIFY(QTest::qWaitFor([&] { return stderrText.text().contains(broker.url()); }));
        QCOMPARE(outageLines(stderrText.text()), 1);

        QVERIFY(broker.start());
        MqttClient plant(broker.port(), {base + QStringLiteral("#")});
        QVERIFY(plant.waitConnected());
        // The broker forgot the retained states; the panel gives them again.
        QVERIFY(plant.waitFor(topic("availability"), "online", 40000));
        QVERIFY(plant.waitFor(topic("channel/11"), "ON"));
        QVERIFY(plant.waitFor(topic("port"), "open"));
        QVERIFY(plant.publish(topic("channel/11/set"), "OFF"));
        QCOMPARE(panel.device.readAtLeast(6), wire::channel11.off);
        QCOMPARE(outageLines(stderrText.text()), 1);
    }

    // What the record says while the broker is away reaches the plant once
    // it is back, in order and before anything newer; beyond
    // HeldLines::maxLines lines, only how many more there were.
    void recordLinesWaitOutAnOutage()
    {
        MosquittoBroker broker;
        broker.keepSessions();
        QVERIFY(broker.start());
        // Its session outlives the broker's restart: whichever of it and the
        // panel is back first, it misses nothing.
        MqttClient dashboard(broker.port(), {topic("record")}, {}, QStringLiteral("dashboard"));
        QVERIFY(dashboard.waitConnected());
        PanelOnBroker panel(broker.url());
        QVERIFY(panel.waitForLine(QStringLiteral("mqtt connected ")));

        broker.stop();
        QVERIFY(panel.waitForLine(QStringLiteral("mqtt lost ")));
        const qsizetype lost = panel.lines.size() - 1;
        QVERIFY(panel.lines.constLast().contains(QStringLiteral(" mqtt lost ")));
        QTest::mouseClick(panel.form->Button2, Qt::LeftButton);
        QCOMPARE(panel.device.readAtLeast(6), wire::channel11.on);
        for (qsizetype i = 0; i < HeldLines::maxLines; ++i)
            panel.record.errorShown(QStringLiteral("note %1").arg(i));
        const QStringList outage = panel.lines.mid(lost);
        const qsizetype unpublished = outage.size() - HeldLines::maxLines;
        QVERIFY(unpublished > 0);

        QVERIFY(broker.start());
        const auto published = [&] {
            QStringList lines;
            for (const MqttClient::Message &m : dashboard.messages())
                if (m.topic == topic("record"))
                    lines << QString::fromUtf8(m.payload);
            return lines;
        };
        // At QoS 1 a line in flight when the broker stopped may come twice:
        // the held lines are told by what comes after them.
        QVERIFY(dashboard.waitForContaining(topic("record"), " lines not published", 40000));
        QVERIFY(QTest::qWaitFor(
            [&] { return published().constLast().contains(QStringLiteral(" mqtt connected ")); }));
        const QStringList lines = published();
        const qsizetype from = lines.indexOf(outage.constFirst());
        QVERIFY(from >= 0);
        QCOMPARE(lines.mid(from, HeldLines::maxLines), outage.mid(0, HeldLines::maxLines));
        const std::optional<record::Line> gap = record::parse(
            lines.value(from + HeldLines::maxLines));
        QVERIFY(gap);
        QCOMPARE(gap->event + QLatin1Char(' ') + gap->detail,
                 QStringLiteral("gap %1 lines not published").arg(unpublished));
        QVERIFY(lines.value(from + HeldLines::maxLines + 1)
                    .contains(QStringLiteral(" mqtt connected ")));
    }
};

QTEST_MAIN(TestPlantWindow)
#include "tst_plant_window.moc"
