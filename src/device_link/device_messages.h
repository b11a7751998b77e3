#pragma once

#include <QByteArray>
#include <QString>

// Every message the panel and the device exchange: six ASCII characters,
// kind ("i" command, "u" report), "01", channel, state.
namespace DeviceMessages {

inline constexpr char Channel11On[] = "i01111";
inline constexpr char Channel11Off[] = "i01110";
inline constexpr char Channel10On[] = "i01101";
inline constexpr char Channel10Off[] = "i01100";

inline constexpr char Channel12OffReport[] = "u01120";
inline constexpr char Channel12OnReport[] = "u01121";

// The command that sets channel 11 or 10 on or off.
QByteArray command(unsigned channel, bool on);

} // namespace DeviceMessages

enum class StatusReport { None, Channel12Off, Channel12On };

// A line counts as a report only when it is exactly one of the two reports.
StatusReport recognizeStatusReport(const QString &line);
