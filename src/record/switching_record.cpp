/*
 * Turns the panel's events into record entries. Every event method formats its detail and ends in
 * write(). write() stamps a time that never goes back, puts the device field first, hands the
 * entry to the sink, and passes its text to the followers and, while holding is on, to the held
 * lines. The device named is set by setConfiguredDevice, by refused() until the first grab, and by
 * every grab. A remote send goes through m_sendFloods, keyed by command prefix and cause. A
 * refused send is kept as the latest of its kind until sumSendsUp writes it with a count. Blink
 * commands are only tallied and appear in the stop line.
 */
#include "record/switching_record.h"

#include "record/record_sink.h"
#include "record/record_text.h"

#include <QCoreApplication>

#include <utility>

#include <pwd.h>
#include <unistd.h>

namespace {

// "DEVICE (CAUSE)" for a remote caller; the window's own stay "DEVICE".
QString withCause(const QString &device, const QString &cause)
{
    return cause.isEmpty() ? device : device + QStringLiteral(" (") + cause + QLatin1Char(')');
}

QString userName()
{
    // The effective user's name from the password database; when the uid has no entry, the number
    // itself is written.
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

// A command's channel and state, "11" and "ON" for i01111: six characters,
// kind, "01", two digits of channel, the state digit.
QList<RecordField> commandFields(const QString &command)
{
    // Positions 3 and 4 must be digits and position 5 must be 0 or 1. Anything else yields no
    // fields, and the send line then carries only command and cause.
    if (command.size() != 6 || !command.at(3).isDigit() || !command.at(4).isDigit())
        return {};
    const QChar state = command.at(5);
    if (state != QLatin1Char('0') && state != QLatin1Char('1'))
        return {};
    return {{"channel", command.mid(3, 2)},
            {"state", state == QLatin1Char('1') ? QStringLiteral("ON") : QStringLiteral("OFF")}};
}

} // namespace

SwitchingRecord::SwitchingRecord(RecordSink *sink)
    : m_sink(sink),
      m_sendFloods([this](const QString &kind, qint64 count) { sumSendsUp(kind, count); },
                   sendsToldPerSecond)
{}

void SwitchingRecord::holdLinesForFollower(bool hold)
{
    m_holding = hold;
    // Turning holding off drops what was held, so lines kept for a bridge that never loads are
    // freed.
    if (!hold)
        m_held = {};
}

HeldLines SwitchingRecord::follow(RecordFollower *follower)
{
    m_followers.append(follower);
    // The first follower takes every held line and ends holding. m_held is left empty, so a later
    // follower gets nothing unless holding is turned on again.
    m_holding = false;
    return std::exchange(m_held, {});
}

void SwitchingRecord::unfollow(RecordFollower *follower)
{
    m_followers.removeAll(follower);
}

void SwitchingRecord::write(const QString &event, const QString &detail, QList<RecordField> fields)
{
    // The wall clock may be set back; the record's times never are.
    QDateTime now = QDateTime::currentDateTime();
    // For example, if the last entry was at 10:00:05.200 and the clock now reads 10:00:04.900, the
    // entry is stamped 10:00:05.200 again: times may repeat but never decrease.
    if (m_lastTime.isValid() && now < m_lastTime)
        now = m_lastTime;
    m_lastTime = now;
    // The device field comes before the event's own fields in every entry.
    fields.prepend({"device", recordOneLine(m_device)});
    const RecordEntry entry = makeRecordEntry(now, event, detail, std::move(fields));
    // Without a sink, the entry still reaches followers and the held lines.
    if (m_sink)
        m_sink->record(entry);
    // The text is only built when someone takes it.
    if (m_followers.isEmpty() && !m_holding)
        return;
    // Drops the line's final byte, its newline, since followers take lines without one.
    const QString text = QString::fromUtf8(entry.line.chopped(1));
    // Holding and following are not exclusive: with both on, the line is held and also passed on.
    if (m_holding)
        m_held.hold(text);
    for (RecordFollower *follower : std::as_const(m_followers))
        follower->lineWritten(text);
}

void SwitchingRecord::started(const QString &program, const QString &version)
{
    write(QStringLiteral("start"), QStringLiteral("%1 %2 pid %3 user %4")
                                       .arg(program, version)
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(userName()));
}

void SwitchingRecord::grabbed(const QString &device, const QString &cause)
{
    m_device = device;
    // From here on, refused() no longer moves the device the entries name.
    m_everGrabbed = true;
    write(QStringLiteral("grab"), withCause(device, cause));
}

void SwitchingRecord::refused(const QString &device, const QString &reason)
{
    // Before the first grab the configured port is the one just tried (the
    // configuration is read again at every grab); after it, the panel's
    // device is still the one it last had.
    if (!m_everGrabbed)
        m_device = device;
    write(QStringLiteral("refused"), device + QStringLiteral(": ") + reason);
}

void SwitchingRecord::released(const QString &device, const QString &cause)
{
    write(QStringLiteral("release"), withCause(device, cause));
}

void SwitchingRecord::lost(const QString &device, const QString &reason)
{
    write(QStringLiteral("lost"), device + QStringLiteral(": ") + reason);
}

namespace {

QString notSentBecause(bool delivered)
{
    return delivered ? QString() : QStringLiteral("the port is not open");
}

} // namespace

void SwitchingRecord::sent(const QByteArray &command, const QString &cause, bool delivered)
{
    sendLine(command, cause, notSentBecause(delivered));
}

void SwitchingRecord::remoteSent(const QByteArray &command, const QString &cause, bool delivered)
{
    const QString notSent = notSentBecause(delivered);
    // "i0111" is channel 11's, whatever its state.
    const QString kind = QString::fromLatin1(command.left(5)) + QLatin1Char(' ') + cause;
    // When note() is true, the send is written at once. When it is false, only the latest send of
    // that kind is kept, overwriting an earlier one, and sumSendsUp writes it later.
    if (m_sendFloods.note(kind))
        sendLine(command, cause, notSent);
    else
        m_lastSends[kind] = {command, cause, notSent};
}

void SwitchingRecord::sumSendsUp(const QString &kind, qint64 count)
{
    const auto last = m_lastSends.find(kind);
    // If no send of the kind was kept, there is nothing to sum and no line is written.
    if (last == m_lastSends.end())
        return;
    // Copied out before the erase, which would destroy the map's element.
    const LastSend send = last->second;
    m_lastSends.erase(last);
    sendLine(send.command, send.cause, send.notSent, count);
}

void SwitchingRecord::withheld(const QByteArray &command, const QString &cause, const QString &why)
{
    sendLine(command, cause, why);
}

void SwitchingRecord::ruleRefused(const QString &asked, const QString &cause, const QString &rule)
{
    write(QStringLiteral("rule"), QStringLiteral("refused %1 (%2): %3").arg(asked, cause, rule),
          {{"asked", recordOneLine(asked)},
           {"cause", recordOneLine(cause)},
           {"rule", recordOneLine(rule)}});
}

void SwitchingRecord::sendLine(const QByteArray &command, const QString &cause,
                               const QString &notSent, qint64 summed)
{
    // The command as plain text: quoteBytes without its quotes.
    const QString plain = quoteBytes(command).chopped(1).mid(1);
    QString detail = plain + QStringLiteral(" (") + cause + QLatin1Char(')');
    if (!notSent.isEmpty())
        detail += QStringLiteral(" not sent: ") + notSent;
    // For example, summed 37 adds " (the last of 37 in the last second)".
    if (summed > 0)
        detail += QStringLiteral(" (the last of %1 in the last second)").arg(summed);
    QList<RecordField> fields{{"command", plain}};
    // commandFields reads the escaped text, not the raw bytes.
    fields += commandFields(plain);
    fields += RecordField{"cause", recordOneLine(cause)};
    write(QStringLiteral("send"), detail, std::move(fields));
}

void SwitchingRecord::lineStuck(const QString &device, int ms)
{
    write(QStringLiteral("stuck"),
          QStringLiteral("%1: nothing went out for %2 ms; the latest command for each channel "
                         "waits until the line moves")
              .arg(device)
              .arg(ms));
}

void SwitchingRecord::lineShared(const QString &device)
{
    write(QStringLiteral("split"),
          device + QStringLiteral(": another program reads this line: bytes are split"));
}

void SwitchingRecord::received(const QByteArray &chunk)
{
    write(QStringLiteral("receive"), quoteBytes(chunk));
}

void SwitchingRecord::statusShown(const QString &text, StatusOrigin origin)
{
    write(QStringLiteral("status"),
          quoteText(text)
              + (origin == StatusOrigin::Report ? QStringLiteral(" from a report")
                                                : QStringLiteral(" typed")));
}

void SwitchingRecord::intervalSet(int channel, uint32_t ms)
{
    write(QStringLiteral("interval"), QStringLiteral("%1: %2 ms").arg(channel).arg(ms));
}

void SwitchingRecord::intervalRejected(int channel, const QString &typed, const QString &message)
{
    write(QStringLiteral("interval"),
          QStringLiteral("%1: rejected %2: %3").arg(channel).arg(quoteText(typed), message));
}

void SwitchingRecord::blinkStarted(uint32_t interval11, uint32_t interval10)
{
    // Both tallies restart at every start, so the stop line counts only the commands since then.
    m_blink11 = BlinkTally(11);
    m_blink10 = BlinkTally(10);
    write(QStringLiteral("blink"),
          QStringLiteral("start 11: %1 ms; 10: %2 ms").arg(interval11).arg(interval10));
}

SwitchingRecord::BlinkTally &SwitchingRecord::tally(int channel)
{
    // Any channel other than 11 is counted as 10.
    return channel == 11 ? m_blink11 : m_blink10;
}

void SwitchingRecord::blinkSent(int channel, const QByteArray &command)
{
    BlinkTally &t = tally(channel);
    // No line is written per blink command; blinkStopped writes the one summary.
    ++t.commands;
    t.last = command;
}

void SwitchingRecord::blinkStopped()
{
    const auto describe = [](const BlinkTally &t) {
        QString s = QStringLiteral("%1: %2 commands").arg(t.channel).arg(t.commands);
        // With no commands the "last" part is left out, giving for example "10: 0 commands".
        if (t.commands > 0)
            s += QStringLiteral(", last ") + QString::fromLatin1(t.last);
        return s;
    };
    write(QStringLiteral("blink"), QStringLiteral("stop ") + describe(m_blink11)
                                       + QStringLiteral("; ") + describe(m_blink10));
    // Reset after the stop line, so blinkSent calls outside a run start a fresh count.
    m_blink11 = BlinkTally(11);
    m_blink10 = BlinkTally(10);
}

void SwitchingRecord::exited(const QString &how)
{
    // A flood's last second is accounted for before the end.
    m_sendFloods.flush();
    write(QStringLiteral("exit"), how);
}

void SwitchingRecord::errorShown(const QString &text)
{
    write(QStringLiteral("error"), text);
}

void SwitchingRecord::mqttConnected(const QString &broker)
{
    write(QStringLiteral("mqtt connected"), broker);
}

void SwitchingRecord::mqttLost(const QString &broker, const QString &reason)
{
    write(QStringLiteral("mqtt lost"), broker + QStringLiteral(": ") + reason);
}

void SwitchingRecord::mqttRefused(const QString &detail)
{
    write(QStringLiteral("mqtt refused"), detail);
}

void SwitchingRecord::mqttRefusedMany(qint64 count, const QString &topic, const QString &reason)
{
    write(QStringLiteral("mqtt refused"), commandsInLastSecond(count, topic, reason));
}

void SwitchingRecord::ruleRefusedMany(qint64 count, const QString &topic, const QString &rule)
{
    // The event and field names match ruleRefused, so single and summed refusals read alike. Here
    // asked is "N commands" and cause is "mqtt TOPIC".
    write(QStringLiteral("rule"),
          QStringLiteral("refused ") + commandsInLastSecond(count, topic, rule),
          {{"asked", QStringLiteral("%1 commands").arg(count)},
           {"cause", recordOneLine(QStringLiteral("mqtt ") + topic)},
           {"rule", recordOneLine(rule)}});
}
