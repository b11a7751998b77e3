#pragma once

#include <string>

// The device's outputs (channels 10 and 11, switched by the panel) and its
// input (channel 12, which the device reports on its own).
class ChannelBank
{
public:
    static constexpr int kInputChannel = 12;

    // False when the channel is not one the panel may switch.
    bool apply(int channel, bool on);
    bool isOn(int channel) const;

    bool input() const { return m_ch12; }
    void setInput(bool on) { m_ch12 = on; }
    bool toggleInput() { return m_ch12 = !m_ch12; }

    // "ch10=OFF ch11=ON ch12=OFF"
    std::string summary() const;

private:
    bool m_ch10 = false;
    bool m_ch11 = false;
    bool m_ch12 = false;
};

// The six characters the device sends about its input, e.g. "u01121".
std::string inputReport(bool on);
// A report as one chunk: a short first line, then the report as line 2.
std::string inputReportChunk(bool on);

// "ON " / "OFF", so the columns of the log line up.
const char *onOff(bool on);
