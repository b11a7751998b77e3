#pragma once

#include "plant/plant_topics.h"

#include <QByteArray>
#include <QString>

// Whether a message on a command topic is a command. Only these are, and
// only when not retained:
//   relaypanel/<id>/channel/11/set, .../channel/10/set   ON or OFF
//   relaypanel/<id>/port/set                             GRAB or RELEASE
// Anything else is refused with a reason, and nothing is done.
struct CommandVerdict
{
    enum class Action { None, SwitchOn, SwitchOff, Grab, Release };

    Action action = Action::None;
    unsigned channel = 0; // 11 or 10, for SwitchOn and SwitchOff
    QString reason; // why it was refused; empty when accepted

    bool accepted() const { return action != Action::None; }
};

// What is kept of a payload for judging and quoting; a longer one is refused
// for its length alone.
constexpr qsizetype commandPayloadKept = 64;

// payloadHead is at most commandPayloadKept bytes of a payload of
// payloadSize bytes.
CommandVerdict judgeCommand(const plant::Topics &topics, const QString &topic,
                            const QByteArray &payloadHead, qsizetype payloadSize, bool retained);
