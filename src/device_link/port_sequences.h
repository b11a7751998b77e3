#pragma once

class TCommPortDriver;
class PortLog;

namespace PortLogLines {
inline constexpr char Grabbed[] = "Порт Загрёб";
inline constexpr char Refused[] = "Порт Бля Недается";
inline constexpr char Released[] = "Отъебался от порта";
inline constexpr char Lost[] = "Порт потерян";
} // namespace PortLogLines

// Sets the line up, opens the port (once more if the first attempt failed)
// and logs the outcome of the last attempt; a refusal is explained.
void GrabPort(TCommPortDriver &driver, PortLog &log);
// Closes the port and logs it, open or not.
void ReleasePort(TCommPortDriver &driver, PortLog &log);
// For the component's OnPortLost: logs and explains the loss.
void LogPortLost(TCommPortDriver &driver, PortLog &log);
