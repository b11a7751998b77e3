#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What the byte stream from the panel turned out to be: a switching command
// ("i01" + two-digit channel + '0' or '1') or bytes that belong to none.
struct DecodedItem
{
    enum class Kind { Command, Skipped };

    Kind kind = Kind::Skipped;
    std::string bytes; // the six command bytes, or the skipped run
    int channel = -1; // Command only
    bool on = false; // Command only
    bool incomplete = false; // Skipped only: a command start cut short

    bool operator==(const DecodedItem &o) const
    {
        return kind == o.kind && bytes == o.bytes && channel == o.channel && on == o.on
               && incomplete == o.incomplete;
    }
};

// Turns the bytes read from the line into commands. Reads cut messages
// anywhere, so a started command is carried over to the next feed; anything
// that cannot become a command is given up one byte at a time so a command
// right behind it is still found.
class CommandDecoder
{
public:
    static constexpr std::size_t kMessageLength = 6;

    std::vector<DecodedItem> feed(std::string_view data);
    // Gives up a carried partial command, e.g. when the line has gone quiet
    // or closed in the middle of it.
    std::vector<DecodedItem> flush();
    std::size_t pendingSize() const { return m_carry.size(); }

private:
    std::string m_carry; // never longer than one message minus a byte
};
