/*
 * Decides whether an MQTT message under the plant's base topic is a command to act on. It returns
 * either a verdict with an action and a channel, or a refusal whose reason is worded for the
 * record. commandTopics builds, once, the table of accepted paths: one per switchable channel plus
 * the port, each with its two payload words. judgeCommand looks the path up in that table, then
 * checks retain, length, emptiness, UTF-8 and the exact word in that order, so the first check
 * that fails gives the reason.
 */
#include "plant/command_judge.h"

#include "panel_control/panel_control.h"

#include <QList>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace {

using Action = CommandVerdict::Action;

// A command topic under relaypanel/<id>/ and its two words.
struct CommandTopic
{
    QString path;
    unsigned channel; // 0: the port
    QByteArray yes, no;
    Action yesAction, noAction;
};

const QList<CommandTopic> &commandTopics()
{
    // Built on first use and kept; each entry pairs a path with its yes and no words and the
    // action each stands for, e.g. channel/11/set with ON and OFF.
    static const QList<CommandTopic> topics = [] {
        QList<CommandTopic> list;
        for (unsigned channel : switchableChannels)
            list.append({QStringLiteral("channel/%1/set").arg(channel), channel, plant::on,
                         plant::off, Action::SwitchOn, Action::SwitchOff});
        list.append({QStringLiteral("port/set"), 0, plant::grab, plant::release, Action::Grab,
                     Action::Release});
        return list;
    }();
    return topics;
}

CommandVerdict refuse(const QString &reason)
{
    CommandVerdict v;
    v.reason = reason;
    return v;
}

bool isUtf8(const QByteArray &bytes)
{
    // Stateless, so a partial sequence at the end counts as an error instead of being held back
    // for more input; the decoded text is unused, and only the error flag matters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

// Why path (under relaypanel/<id>/) is no command topic.
QString whyNoCommandTopic(const QString &path)
{
    const QStringList levels = path.split(QLatin1Char('/'));
    if (levels.size() == 3 && levels[0] == QLatin1String("channel")
        && levels[2] == QLatin1String("set")) {
        // Only paths shaped channel/<n>/set get reasons that name the channel; channel 12 is named
        // apart because it exists but only reports.
        if (levels[1] == QLatin1String("12"))
            return QStringLiteral("channel 12 takes no commands: it is what the device reports");
        // The level is cut to commandPayloadKept characters, so a huge topic level cannot swell
        // the reason.
        return QStringLiteral("no channel %1: commands go to channel 11 or 10")
            .arg(levels[1].left(commandPayloadKept));
    }
    return QStringLiteral("not a command topic: commands go to channel/11/set, channel/10/set or "
                          "port/set");
}

} // namespace

CommandVerdict judgeCommand(const plant::Topics &topics, const QString &topic,
                            const QByteArray &payloadHead, qsizetype payloadSize, bool retained)
{
    // A topic outside the base is refused with a short reason, and nothing more is looked at.
    if (!topic.startsWith(topics.base()))
        return refuse(QStringLiteral("not a command topic"));
    const QString path = topic.mid(topics.base().size());
    const auto &table = commandTopics();
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&](const CommandTopic &c) { return c.path == path; });
    if (it == table.end())
        return refuse(whyNoCommandTopic(path));
    // A retained command would act again at every reconnect.
    if (retained)
        return refuse(QStringLiteral("a retained command is never acted on"));
    const QString words = QStringLiteral("a command is %1 or %2")
                              .arg(QString::fromLatin1(it->yes), QString::fromLatin1(it->no));
    // This is checked on the full size, not the head: a 65-byte payload arrives with at most 64
    // bytes kept and is refused here before the head is compared.
    if (payloadSize > commandPayloadKept)
        return refuse(QStringLiteral("a payload of %1 bytes: %2").arg(payloadSize).arg(words));
    if (payloadSize == 0)
        return refuse(QStringLiteral("an empty payload: %1").arg(words));
    if (!isUtf8(payloadHead))
        return refuse(QStringLiteral("a payload that is not UTF-8 text: %1").arg(words));
    // The comparison is exact, byte for byte, so "on" or "ON " fail; hence the reason mentions
    // capitals and spaces.
    if (payloadHead != it->yes && payloadHead != it->no)
        return refuse(QStringLiteral("not a command: %1, in capitals, without spaces").arg(words));
    CommandVerdict v;
    // reason stays empty, which together with a non-None action marks the verdict accepted.
    v.action = payloadHead == it->yes ? it->yesAction : it->noAction;
    v.channel = it->channel;
    return v;
}
