#include "plant/command_judge.h"

#include <QStringDecoder>
#include <QStringList>

namespace {

CommandVerdict refuse(const QString &reason)
{
    CommandVerdict v;
    v.reason = reason;
    return v;
}

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

} // namespace

CommandVerdict judgeCommand(const plant::Topics &topics, const QString &topic,
                            const QByteArray &payloadHead, qsizetype payloadSize, bool retained)
{
    const QString prefix = topics.channelPrefix();
    if (!topic.startsWith(prefix))
        return refuse(QStringLiteral("not a command topic"));
    const QStringList levels = topic.mid(prefix.size()).split(QLatin1Char('/'));
    if (levels.size() != 2 || levels[1] != QLatin1String("set"))
        return refuse(QStringLiteral("not a command topic: commands go to channel/11/set or "
                                     "channel/10/set"));
    const QString channel = levels[0];
    if (channel == QLatin1String("12"))
        return refuse(
            QStringLiteral("channel 12 takes no commands: it is what the device reports"));
    if (channel != QLatin1String("11") && channel != QLatin1String("10"))
        return refuse(QStringLiteral("no channel %1: commands go to channel 11 or 10")
                          .arg(channel.left(commandPayloadKept)));
    // A retained command would switch again at every reconnect.
    if (retained)
        return refuse(QStringLiteral("a retained command is never acted on"));
    if (payloadSize > commandPayloadKept)
        return refuse(
            QStringLiteral("a payload of %1 bytes: a command is ON or OFF").arg(payloadSize));
    if (payloadSize == 0)
        return refuse(QStringLiteral("an empty payload: a command is ON or OFF"));
    if (!isUtf8(payloadHead))
        return refuse(QStringLiteral("a payload that is not UTF-8 text: a command is ON or OFF"));
    if (payloadHead != plant::on && payloadHead != plant::off)
        return refuse(QStringLiteral("not a command: a command is ON or OFF, in capitals, "
                                     "without spaces"));
    CommandVerdict v;
    v.accepted = true;
    v.channel = channel.toUInt();
    v.on = payloadHead == plant::on;
    return v;
}
