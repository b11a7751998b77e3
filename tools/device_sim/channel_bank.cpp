/*
 * Keeps the three channel states of the simulated device and builds the bytes it sends about its
 * input; apply can switch only outputs 10 and 11, while isOn can also read input 12.
 */
#include "channel_bank.h"

bool ChannelBank::apply(int channel, bool on)
{
    // Channel 12 is turned away here as well, so a command never changes the input; only setInput
    // and toggleInput do.
    if (channel == 10)
        m_ch10 = on;
    else if (channel == 11)
        m_ch11 = on;
    else
        return false;
    return true;
}

bool ChannelBank::isOn(int channel) const
{
    switch (channel) {
    case 10:
        return m_ch10;
    case 11:
        return m_ch11;
    case kInputChannel:
        return m_ch12;
    default:
        return false;
    }
}

std::string ChannelBank::summary() const
{
    auto word = [](bool on) { return on ? "ON" : "OFF"; };
    return std::string("ch10=") + word(m_ch10) + " ch11=" + word(m_ch11) + " ch12=" + word(m_ch12);
}

std::string inputReport(bool on)
{
    return on ? "u01121" : "u01120";
}

std::string inputReportChunk(bool on)
{
    return "K12\r\n" + inputReport(on) + "\r\n";
}

const char *onOff(bool on)
{
    return on ? "ON " : "OFF";
}
