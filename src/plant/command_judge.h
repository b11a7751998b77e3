#pragma once

#include "plant/plant_topics.h"

#include <QByteArray>
#include <QString>

// Whether a message on a command topic may switch a channel. Only
// relaypanel/<id>/channel/11/set or .../10/set with exactly ON or OFF, not
// retained, is a command: anything else is refused with a reason, and
// nothing is sent.
struct CommandVerdict
{
    bool accepted = false;
    unsigned channel = 0;
    bool on = false;
    QString reason; // why it was refused; empty when accepted
};

// What is kept of a payload for judging and quoting; a longer one is refused
// for its length alone.
constexpr qsizetype commandPayloadKept = 64;

// payloadHead is at most commandPayloadKept bytes of a payload of
// payloadSize bytes.
CommandVerdict judgeCommand(const plant::Topics &topics, const QString &topic,
                            const QByteArray &payloadHead, qsizetype payloadSize, bool retained);
