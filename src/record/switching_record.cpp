#include "switching_record.h"

#include "record_file.h"
#include "record_text.h"

#include <QCoreApplication>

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
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

} // namespace

SwitchingRecord::SwitchingRecord(RecordFile *file) : m_file(file)
{}

void SwitchingRecord::addListener(LineListener listener)
{
    m_listeners.append(std::move(listener));
}

void SwitchingRecord::write(const QString &event, const QString &detail)
{
    // The wall clock may be set back; the record's times never are.
    QDateTime now = QDateTime::currentDateTime();
    if (m_lastTime.isValid() && now < m_lastTime)
        now = m_lastTime;
    m_lastTime = now;
    const QByteArray line = recordLine(now, event, detail);
    if (m_file)
        m_file->append(now, line);
    if (!m_listeners.isEmpty()) {
        const QString text = QString::fromUtf8(line.chopped(1));
        for (const LineListener &listener : std::as_const(m_listeners))
            listener(text);
    }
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
    write(QStringLiteral("grab"), withCause(device, cause));
}

void SwitchingRecord::refused(const QString &device, const QString &reason)
{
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

void SwitchingRecord::sent(const QByteArray &command, const QString &cause, bool delivered)
{
    // The command as plain text: quoteBytes without its quotes.
    QString detail = quoteBytes(command).chopped(1).mid(1) + QStringLiteral(" (") + cause
                     + QLatin1Char(')');
    if (!delivered)
        detail += QStringLiteral(" not sent: the port is not open or the line is stuck");
    write(QStringLiteral("send"), detail);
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
    m_blink11 = BlinkTally(11);
    m_blink10 = BlinkTally(10);
    write(QStringLiteral("blink"),
          QStringLiteral("start 11: %1 ms; 10: %2 ms").arg(interval11).arg(interval10));
}

SwitchingRecord::BlinkTally &SwitchingRecord::tally(int channel)
{
    return channel == 11 ? m_blink11 : m_blink10;
}

void SwitchingRecord::blinkSent(int channel, const QByteArray &command)
{
    BlinkTally &t = tally(channel);
    ++t.commands;
    t.last = command;
}

void SwitchingRecord::blinkStopped()
{
    const auto describe = [](const BlinkTally &t) {
        QString s = QStringLiteral("%1: %2 commands").arg(t.channel).arg(t.commands);
        if (t.commands > 0)
            s += QStringLiteral(", last ") + QString::fromLatin1(t.last);
        return s;
    };
    write(QStringLiteral("blink"), QStringLiteral("stop ") + describe(m_blink11)
                                       + QStringLiteral("; ") + describe(m_blink10));
    m_blink11 = BlinkTally(11);
    m_blink10 = BlinkTally(10);
}

void SwitchingRecord::exited(const QString &how)
{
    write(QStringLiteral("exit"), how);
}

void SwitchingRecord::errorShown(const QString &text)
{
    write(QStringLiteral("error"), text);
}
