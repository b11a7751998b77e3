// The broker connection's own thread, stopped while it waits to try again:
// the window's thread must never be held at exit by a wake-up the network
// thread missed.
#include "mosquitto_broker.h"
#include "plant/broker_link.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

class tst_broker_link : public QObject
{
    Q_OBJECT

private slots:
    void stopsPromptlyDuringRetrySleep()
    {
        // A port nothing listens on: every attempt fails at once, and the
        // thread sleeps 1 s, then 2 s, ... before the next.
        MosquittoBroker nobody;
        const std::optional<BrokerUrl> url = parseBrokerUrl(nobody.url(), nullptr);
        QVERIFY(url);

        constexpr int links = 50;
        std::vector<std::unique_ptr<BrokerLink>> pending;
        std::vector<std::unique_ptr<QSignalSpy>> lost;
        for (int i = 0; i < links; ++i) {
            BrokerLink::Options options;
            options.brokers = {*url};
            options.clientId = QStringLiteral("stop-%1").arg(i);
            options.willTopic = QStringLiteral("t");
            pending.push_back(std::make_unique<BrokerLink>(options));
            lost.push_back(std::make_unique<QSignalSpy>(pending.back().get(), &BrokerLink::lost));
            QString error;
            QVERIFY2(pending.back()->start(&error), qPrintable(error));
        }
        for (const auto &spy : lost)
            QTRY_VERIFY_WITH_TIMEOUT(spy->count() >= 1, 10000);
        // Past the first retry: each thread is now in a sleep longer than the
        // bound below, or about to enter one.
        QTest::qWait(1200);

        for (int i = 0; i < links; ++i) {
            QElapsedTimer stopping;
            stopping.start();
            pending[size_t(i)].reset();
            QVERIFY2(
                stopping.elapsed() < 1000,
                qPrintable(
                    QStringLiteral("link %1 took %2 ms to stop").arg(i).arg(stopping.elapsed())));
        }
    }

    // A CA file that cannot be read is named, not libmosquitto's "invalid
    // function arguments".
    void namesACaFileItCannotRead()
    {
        const std::optional<BrokerUrl> url = parseBrokerUrl(QStringLiteral("mqtts://b.lab"),
                                                            nullptr);
        QVERIFY(url);
        BrokerLink::Options options;
        options.brokers = {*url};
        options.clientId = QStringLiteral("ca");
        options.willTopic = QStringLiteral("t");
        options.caFile = QStringLiteral("/nonexistent/relaypanel-ca.pem");
        BrokerLink link(options);
        QString error;
        QVERIFY(!link.start(&error));
        QCOMPARE(error, QStringLiteral("cannot read the CA file /nonexistent/relaypanel-ca.pem "
                                       "(No such file or directory)"));
    }
};

QTEST_GUILESS_MAIN(tst_broker_link)
#include "tst_broker_link.moc"
