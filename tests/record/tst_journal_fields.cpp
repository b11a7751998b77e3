// The record's entries as journal fields: the device every entry names, a
// send's own fields, the priority of each kind, and a catalog entry for
// every MESSAGE_ID the panel sends.
#include "record/journal_fields.h"
#include "record/record_sink.h"
#include "record/switching_record.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// The entries a record hands to its sink, kept.
class KeptEntries : public RecordSink
{
public:
    // Keeps a copy of each entry in the order it was recorded, so the tests can index entries from
    // the first one.
    void record(const RecordEntry &entry) override { entries << entry; }
    QList<RecordEntry> entries;
};

// A field matches only when '=' follows the whole name, so "MESSAGE" does not match
// "MESSAGE_ID=…". An absent field gives an empty array, which compares equal to an empty expected
// channel or state.
QByteArray fieldValue(const QList<QByteArray> &fields, const QByteArray &name)
{
    for (const QByteArray &field : fields)
        if (field.startsWith(name + '='))
            return field.mid(name.size() + 1);
    return {};
}

// The catalog's ids, each with its Subject: line; ids seen twice are listed
// in duplicates.
QMap<QString, QString> readCatalog(const QString &path, QStringList *duplicates)
{
    QFile file(path);
    QMap<QString, QString> subjects;
    // A catalog that cannot be opened gives an empty map, which catalogExplainsEveryId rejects
    // first.
    if (!file.open(QIODevice::ReadOnly))
        return subjects;
    // A header is "-- " followed by exactly 32 lowercase hex digits, with nothing else on the
    // line.
    static const QRegularExpression header(QStringLiteral("^-- ([0-9a-f]{32})$"));
    QString current;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QRegularExpressionMatch m = header.match(line);
        if (m.hasMatch()) {
            current = m.captured(1);
            if (subjects.contains(current))
                *duplicates << current;
            // Adds the id with an empty subject, so an id that has no Subject line still appears
            // among the keys and fails the Subject check.
            subjects[current];
        } else if (!current.isEmpty() && line.startsWith(QStringLiteral("Subject: "))
                   && subjects[current].isEmpty()) {
            // Only the first Subject line after a header is kept; mid(9) drops "Subject: ". Lines
            // before the first header are ignored because current is still empty.
            subjects[current] = line.mid(9);
        }
    }
    return subjects;
}

} // namespace

class TestJournalFields : public QObject
{
    Q_OBJECT

private slots:
    // The device the panel has or last had; the configured port before the
    // first grab, which a grab refused before then also names.
    void everyEntryNamesTheDevice()
    {
        KeptEntries sink;
        SwitchingRecord record(&sink);
        // setConfiguredDevice records no entry: the expected list holds six entries for the six
        // calls that follow.
        record.setConfiguredDevice(QStringLiteral("/dev/ttyS2"));
        record.started(QStringLiteral("relaypanel"), QStringLiteral("0.1.0"));
        record.refused(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("No such file or directory"));
        record.grabbed(QStringLiteral("/dev/ttyUSB1"), QString());
        // After the grab, this refusal still names the grabbed /dev/ttyUSB1 and not /dev/ttyUSB2.
        // Before the first grab, a refusal named the port it tried.
        record.refused(QStringLiteral("/dev/ttyUSB2"), QStringLiteral("Permission denied"));
        record.lost(QStringLiteral("/dev/ttyUSB1"), QStringLiteral("the device hung up"));
        // After the loss, entries keep naming the device the panel last had.
        record.mqttConnected(QStringLiteral("mqtt://broker"));
        QStringList devices;
        for (const RecordEntry &entry : sink.entries)
            devices << entry.event + QLatin1Char(' ') + entry.field("device");
        QCOMPARE(devices, (QStringList{"start /dev/ttyS2", "refused /dev/ttyUSB0",
                                       "grab /dev/ttyUSB1", "refused /dev/ttyUSB1",
                                       "lost /dev/ttyUSB1", "mqtt connected /dev/ttyUSB1"}));
    }

    void sendNamesCommandChannelStateAndCause_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("shownCause");
        // Each row pairs a command and a cause with the channel, the state and the cause the
        // journal fields are expected to show.
        QTest::newRow("button") << QByteArray("i01111") << QStringLiteral("button \"вкл\"")
                                << QStringLiteral("11") << QStringLiteral("ON")
                                << QStringLiteral("button \"вкл\"");
        QTest::newRow("follower") << QByteArray("i01100")
                                  << QStringLiteral("follows \"12 ВКлюЧЕно\"")
                                  << QStringLiteral("10") << QStringLiteral("OFF")
                                  << QStringLiteral("follows \"12 ВКлюЧЕно\"");
        // A newline in the cause must appear as the two characters backslash and n, so MESSAGE
        // stays on one line.
        QTest::newRow("a caller whose name breaks the line")
            << QByteArray("i01101") << QStringLiteral("bus :1.42 pid 7 evil\nsend")
            << QStringLiteral("10") << QStringLiteral("ON")
            << QStringLiteral("bus :1.42 pid 7 evil\\nsend");
        // A command the device does not know expects empty channel and state fields, whether
        // absent or empty.
        QTest::newRow("not a command of the device")
            << QByteArray("i01\r1x") << QStringLiteral("mqtt bench3") << QString() << QString()
            << QStringLiteral("mqtt bench3");
    }

    void sendNamesCommandChannelStateAndCause()
    {
        QFETCH(QByteArray, command);
        QFETCH(QString, cause);
        QFETCH(QString, channel);
        QFETCH(QString, state);
        QFETCH(QString, shownCause);
        KeptEntries sink;
        SwitchingRecord record(&sink);
        record.sent(command, cause, true);
        // value(0) gives a default entry when nothing was recorded, so the checks fail instead of
        // reading past the end.
        const QList<QByteArray> fields = journalFields(sink.entries.value(0));
        const QString message = QString::fromUtf8(fieldValue(fields, "MESSAGE"));
        QVERIFY2(!message.contains(QLatin1Char('\n')), qPrintable(message));
        QVERIFY(message.contains(QStringLiteral(" (") + shownCause + QLatin1Char(')')));
        // The command as the message shows it: "i01\r1x" for a CR among its bytes.
        QVERIFY(message.startsWith(QStringLiteral("send ")
                                   + QString::fromUtf8(fieldValue(fields, "RELAYPANEL_COMMAND"))
                                   + QStringLiteral(" (")));
        QCOMPARE(QString::fromUtf8(fieldValue(fields, "RELAYPANEL_CHANNEL")), channel);
        QCOMPARE(QString::fromUtf8(fieldValue(fields, "RELAYPANEL_STATE")), state);
        QCOMPARE(QString::fromUtf8(fieldValue(fields, "RELAYPANEL_CAUSE")), shownCause);
    }

    // What an operator must look at is a warning; the rest is information.
    void priorities_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("priority");
        // The priorities are the syslog levels: 4 is warning and 6 is informational.
        for (const char *warning : {"refused", "lost", "stuck", "split", "gap", "mqtt refused"})
            QTest::newRow(warning) << QString::fromLatin1(warning) << 4;
        for (const char *info : {"start", "grab", "send", "exit", "mqtt lost", "error", "newer"})
            QTest::newRow(info) << QString::fromLatin1(info) << 6;
    }

    void priorities()
    {
        QFETCH(QString, event);
        QFETCH(int, priority);
        KeptEntries sink;
        SwitchingRecord record(&sink);
        record.write(event, QStringLiteral("detail"));
        const QList<QByteArray> fields = journalFields(sink.entries.value(0));
        QCOMPARE(fieldValue(fields, "PRIORITY"), QByteArray::number(priority));
        QCOMPARE(fieldValue(fields, "RELAYPANEL_EVENT"), event.toUtf8());
        // A plain write is expected to give the message as the event, a blank, then the detail.
        QCOMPARE(fieldValue(fields, "MESSAGE"), (event + QStringLiteral(" detail")).toUtf8());
        // MESSAGE_ID must be the id that journalEventKind gives for the event's name.
        QCOMPARE(fieldValue(fields, "MESSAGE_ID"), QByteArray(journalEventKind(event).messageId));
    }

    // journalctl -x explains every entry the panel sends, and the catalog
    // holds no id the panel no longer sends.
    void catalogExplainsEveryId()
    {
        QStringList duplicates;
        const QMap<QString, QString> catalog = readCatalog(QStringLiteral(RELAYPANEL_CATALOG),
                                                           &duplicates);
        QVERIFY2(!catalog.isEmpty(), RELAYPANEL_CATALOG);
        QCOMPARE(duplicates, QStringList{});
        // The set starts with journalOtherEvent's id, so a kind that reuses that id also fails the
        // distinctness check below.
        QSet<QString> ids{QLatin1String(journalOtherEvent.messageId)};
        for (const JournalEventKind &kind : journalEventKinds()) {
            QVERIFY2(!ids.contains(QLatin1String(kind.messageId)), kind.event);
            ids << QLatin1String(kind.messageId);
        }
        // Every id the panel sends needs a non-empty Subject. An id present only as a header maps
        // to an empty text and fails here.
        for (const QString &id : ids)
            QVERIFY2(!catalog.value(id).isEmpty(),
                     qPrintable(id + QStringLiteral(" has no Subject")));
        const QStringList catalogIds = catalog.keys();
        // Set equality also rejects catalog ids that no kind sends.
        QCOMPARE(QSet<QString>(catalogIds.cbegin(), catalogIds.cend()), ids);
    }
};

// Runs the slots with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestJournalFields)
#include "tst_journal_fields.moc"
