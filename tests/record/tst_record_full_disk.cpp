// The record file on a disk that runs full in the middle of a line: the
// rest of the cut line is written before anything else once space comes
// back, however many events fail first and however often the rest is cut
// again; the gap line then starts a line of its own and counts every event
// that is not in the file.
#include "record/record_file.h"
#include "record/record_follower.h"
#include "record/switching_record.h"
#include "small_tmpfs.h"
#include "vocabulary/record_lines.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

enum class LineKind {
    Short, // a 250-byte chunk from the device: a line of about 300 bytes
    Binary, // a 300-byte chunk of bytes that are escaped: a line of about 1 KB
    OverAPage, // an error text longer than a page
};

// An event of the kind, its number first so that every line is its own.
void recordEvent(SwitchingRecord &record, LineKind kind, int number)
{
    const QByteArray tag = '#' + QByteArray::number(number).rightJustified(4, '0') + ' ';
    switch (kind) {
    case LineKind::Short:
        record.received(tag + QByteArray(250 - tag.size(), 'r'));
        return;
    case LineKind::Binary: {
        QByteArray chunk = tag;
        while (chunk.size() < 300)
            chunk += char(0x80 + chunk.size() % 0x80);
        record.received(chunk);
        return;
    }
    case LineKind::OverAPage:
        record.errorShown(QString::fromLatin1(tag) + QString(9000, QLatin1Char('x')));
        return;
    }
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The whole line of text that holds the byte at offset.
QString lineAt(const QByteArray &text, qsizetype offset)
{
    const qsizetype start = text.lastIndexOf('\n', offset) + 1;
    const qsizetype end = text.indexOf('\n', offset);
    return QString::fromUtf8(text.mid(start, end < 0 ? -1 : end - start));
}

qint64 gapCount(const QString &detail)
{
    static const QRegularExpression counted(
        QStringLiteral(R"(^([1-9][0-9]*) events not recorded \(No space left on device\)$)"));
    const QRegularExpressionMatch m = counted.match(detail);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

class TestRecordFullDisk : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    SmallTmpfs disk;

    QString path() const { return disk.filePath(QStringLiteral("record.log")); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString why;
        if (!disk.mount(dir.filePath(QStringLiteral("disk")), 64, &why))
            QSKIP(qPrintable(why));
    }

    void cleanup()
    {
        disk.releaseAll();
        QFile::remove(path());
    }

    void cutLineIsFinishedBeforeTheGap_data()
    {
        QTest::addColumn<LineKind>("kind");
        QTest::addColumn<int>("eventsWhileFull");
        // Pages given back before each further event; 0: all of them.
        QTest::addColumn<QList<int>>("pagesBack");
        QTest::newRow("300-byte lines, the first retry of the rest fails")
            << LineKind::Short << 1 << QList<int>{0};
        QTest::newRow("1 KB lines, four events while full")
            << LineKind::Binary << 4 << QList<int>{0};
        QTest::newRow("1 KB lines, space back before the next event")
            << LineKind::Binary << 0 << QList<int>{0};
        QTest::newRow("a line over a page, its rest cut again as pages come back")
            << LineKind::OverAPage << 3 << QList<int>{1, 1, 0};
    }
    void cutLineIsFinishedBeforeTheGap()
    {
        QFETCH(LineKind, kind);
        QFETCH(int, eventsWhileFull);
        QFETCH(QList<int>, pagesBack);

        RecordFile file;
        QString why;
        QVERIFY2(file.open(path(), &why), qPrintable(why));
        SwitchingRecord record(&file);
        struct Appended : RecordFollower
        {
            QStringList lines;
            void lineWritten(const QString &line) override { lines << line; }
        } followed;
        QStringList &appended = followed.lines;
        record.follow(&followed);

        // A first line takes part of a page, and the disk is then full.
        record.grabbed(QStringLiteral("/dev/ttyUSB0"), QString());
        QVERIFY(disk.fill() > 0);
        int number = 0;
        qsizetype cutAt = -1;
        while (cutAt < 0 && number < 20) {
            recordEvent(record, kind, number++);
            const QByteArray text = contents(path());
            if (!text.endsWith('\n'))
                cutAt = text.size();
        }
        QVERIFY2(cutAt > 0, "the disk cut no line");
        const QString cutLine = appended.constLast();
        for (int i = 0; i < eventsWhileFull; ++i)
            recordEvent(record, kind, number++);
        for (const int pages : pagesBack) {
            disk.release(pages > 0 ? pages : disk.fillerPages());
            recordEvent(record, kind, number++);
        }

        const QByteArray text = contents(path());
        QVERIFY(text.endsWith('\n'));
        const QList<record::Line> lines = record::read(path());
        // Every line parses, and each but the gaps is one that was appended,
        // whole and in order; the gaps count the others.
        qsizetype next = 0;
        qint64 counted = 0;
        int written = 0;
        const QList<QByteArray> raw = text.chopped(1).split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QVERIFY2(lines[i].event != QStringLiteral("<unparsed>"), qPrintable(lines[i].detail));
            if (lines[i].event == QStringLiteral("gap")) {
                QVERIFY2(gapCount(lines[i].detail) > 0, qPrintable(lines[i].detail));
                counted += gapCount(lines[i].detail);
                continue;
            }
            next = appended.indexOf(QString::fromUtf8(raw[i]), next);
            QVERIFY2(next >= 0, raw[i].left(120).constData());
            ++next;
            ++written;
        }
        QCOMPARE(counted, qint64(appended.size() - written));
        QCOMPARE(lines.constLast().detail, record::parse(appended.constLast())->detail);

        // The cut line is whole, and the gap, when one is owed, comes next.
        QCOMPARE(lineAt(text, cutAt - 1), cutLine);
        const QString after = lineAt(text, text.indexOf('\n', cutAt) + 1);
        const std::optional<record::Line> following = record::parse(after);
        QVERIFY2(following, qPrintable(after));
        if (eventsWhileFull == 0) {
            QCOMPARE(counted, 0);
            QCOMPARE(after, appended[appended.indexOf(cutLine) + 1]);
        } else {
            QCOMPARE(following->event, QStringLiteral("gap"));
            QVERIFY2(gapCount(following->detail) >= eventsWhileFull, qPrintable(after));
        }
    }
};

QTEST_GUILESS_MAIN(TestRecordFullDisk)
#include "tst_record_full_disk.moc"
