#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The record's line format: "TIMESTAMP EVENT DETAIL", one line an event.

// ISO 8601 local time with milliseconds and the UTC offset:
// "2026-12-16T03:12:07.215+01:00".
QString recordTimestamp(const QDateTime &when);

// "EVENT DETAIL": the line after its timestamp, without the newline. A line
// break or other control character in detail is escaped, so that every
// event stays one line.
QString recordMessage(const QString &event, const QString &detail);

// The whole line with its newline: the timestamp, a space, recordMessage().
QByteArray recordLine(const QDateTime &when, const QString &event, const QString &detail);

// A flood of refusals of one kind summed up: "N commands on TOPIC in the
// last second: REASON", after "refused" in the record ("mqtt refused ...",
// "rule refused ...") and on the broker's error topic.
QString commandsInLastSecond(qint64 count, const QString &topic, const QString &reason);

// text with its control characters escaped as in quoteBytes; quotes and
// backslashes stay as they are.
QString recordOneLine(const QString &text);

// Bytes from the device in double quotes, C-escaped: \r \n \t \\ \" and \xNN
// for any other byte below 0x20 or from 0x7f up. Beyond maxBytes the rest is
// summed up as " … (N bytes)".
QString quoteBytes(const QByteArray &bytes, int maxBytes = 256);

// Text in double quotes, with \\, \" and control characters escaped as in
// quoteBytes; letters beyond ASCII stay as they are.
QString quoteText(const QString &text);
