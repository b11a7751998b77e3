#pragma once

// The record's line format, "TIMESTAMP EVENT DETAIL", as the tests read it:
// written out here, not taken from src/, so that the tests hold the program
// to it.

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace record {

struct Line
{
    QDateTime time;
    QString event;
    QString detail;
};

// ISO 8601 with milliseconds and the UTC offset, one lower-case word, and
// the rest of the line.
inline std::optional<Line> parse(const QString &text)
{
    static const QRegularExpression format(QStringLiteral(
        R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d) ([a-z]+)(?: (.*))?$)"));
    const QRegularExpressionMatch m = format.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(m.captured(1), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return Line{time, m.captured(2), m.captured(3)};
}

// Every line of a record file; a line that does not parse is kept as an
// event "<unparsed>" with the text as its detail, so a comparison shows it.
inline QList<Line> read(const QString &path)
{
    QFile file(path);
    QList<Line> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    const QList<QByteArray> raw = file.readAll().split('\n');
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (i == raw.size() - 1 && raw[i].isEmpty())
            break; // the file ends with a newline
        const QString text = QString::fromUtf8(raw[i]);
        lines << parse(text).value_or(Line{{}, QStringLiteral("<unparsed>"), text});
    }
    return lines;
}

inline QStringList events(const QList<Line> &lines)
{
    QStringList words;
    for (const Line &l : lines)
        words << l.event;
    return words;
}

// The lines of one event, as "event detail".
inline QStringList of(const QList<Line> &lines, const QString &event)
{
    QStringList found;
    for (const Line &l : lines)
        if (l.event == event)
            found << l.detail;
    return found;
}

// How many sends one send line stands for: a flood of sends on a channel for
// one cause is summed up as "COMMAND (CAUSE) (the last of N in the last
// second)"; any other send line is one.
inline qint64 commandsSentIn(const QString &send)
{
    static const QRegularExpression sum(QStringLiteral(R"( \(the last of (\d+) in the last second\)$)"));
    const QRegularExpressionMatch m = sum.match(send);
    return m.hasMatch() ? m.captured(1).toLongLong() : 1;
}

// How many commands one refusal stands for: a flood is summed up as
// "refused N commands on TOPIC in the last second: REASON" (in the record
// after the event word, and on the error topic); any other refusal is one.
inline qint64 commandsRefusedIn(const QString &refusal)
{
    static const QRegularExpression sum(
        QStringLiteral(R"(^refused (\d+) commands on \S+ in the last second: )"));
    const QRegularExpressionMatch m = sum.match(refusal);
    return m.hasMatch() ? m.captured(1).toLongLong() : 1;
}

// How many commands on topic the record says were refused (by the bridge,
// "mqtt refused TOPIC PAYLOAD: REASON", or by a safety rule, "rule refused
// ASKED (mqtt TOPIC): RULE"), one by one or summed up, for a reason that
// holds reasonFragment.
inline qint64 refusedOn(const QList<Line> &lines, const QString &topic,
                        const QString &reasonFragment = {})
{
    qint64 n = 0;
    for (const Line &l : lines) {
        if ((l.event != QLatin1String("mqtt") && l.event != QLatin1String("rule"))
            || !l.detail.startsWith(QLatin1String("refused ")))
            continue;
        const bool onTopic = l.detail.contains(topic + QLatin1Char(' '))
                             || l.detail.contains(topic + QLatin1Char(')'));
        if (onTopic && l.detail.contains(reasonFragment))
            n += commandsRefusedIn(l.detail);
    }
    return n;
}

} // namespace record
