#pragma once

#include "record/held_lines.h"
#include "record/record_follower.h"

#include <QString>

// The record as the plant bridge sees it. The bridge is a module loaded at
// run time: it reaches the program's record only through these virtual
// calls, so that no code of the record is in the module twice.
class PlantRecord
{
public:
    virtual ~PlantRecord() = default;

    // "mqtt connected BROKER"
    virtual void mqttConnected(const QString &broker) = 0;
    // "mqtt lost BROKER: REASON"
    virtual void mqttLost(const QString &broker, const QString &reason) = 0;
    // "mqtt refused DETAIL": "TOPIC PAYLOAD: REASON", as the error topic says it.
    virtual void mqttRefused(const QString &detail) = 0;
    // "rule refused ASKED (CAUSE): RULE": a safety rule refused a command,
    // the bridge having judged it before it reached the panel.
    virtual void ruleRefused(const QString &asked, const QString &cause, const QString &rule) = 0;
    // A flood summed up, one line a second for each kind (commandsInLastSecond):
    // "mqtt refused N commands on TOPIC in the last second: REASON", and
    // "rule refused N commands on TOPIC in the last second: RULE".
    virtual void mqttRefusedMany(qint64 count, const QString &topic, const QString &reason) = 0;
    virtual void ruleRefusedMany(qint64 count, const QString &topic, const QString &rule) = 0;

    // follower gets every line written from now on, until unfollow(). What
    // is returned are the lines the record held for its first follower,
    // written before anyone followed (the start and the first grab come
    // before the bridge is loaded); empty when it held none.
    virtual HeldLines follow(RecordFollower *follower) = 0;
    virtual void unfollow(RecordFollower *follower) = 0;
};
