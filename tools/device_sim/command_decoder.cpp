/*
 * Splits the panel's byte stream into six-byte switching commands and runs of skipped bytes. A
 * valid command start that a read cut short waits in m_carry until the next feed or flush.
 */
#include "command_decoder.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether b[0..n) can still grow into a command.
bool couldStartCommand(const char *b, std::size_t n)
{
    static const char head[] = {'i', '0', '1'};
    for (std::size_t k = 0; k < n; ++k) {
        // Slots 0 to 2 must read "i01", slots 3 and 4 must be digits, and slot 5 must be '0' or
        // '1'; with n below six only the bytes present are checked.
        const bool fits = k < 3   ? b[k] == head[k]
                          : k < 5 ? isDigit(b[k])
                                  : (b[k] == '0' || b[k] == '1');
        if (!fits)
            return false;
    }
    return true;
}

void appendSkipped(std::vector<DecodedItem> &out, char c)
{
    // Skipped bytes in a row join one item, but a new item starts after a command or after an
    // incomplete cut.
    if (out.empty() || out.back().kind != DecodedItem::Kind::Skipped || out.back().incomplete)
        out.push_back(DecodedItem{});
    out.back().bytes += c;
}

} // namespace

std::vector<DecodedItem> CommandDecoder::feed(std::string_view data)
{
    std::string buf = std::move(m_carry);
    m_carry.clear();
    buf.append(data.data(), data.size());

    std::vector<DecodedItem> out;
    std::size_t pos = 0;
    while (pos < buf.size()) {
        const std::size_t avail = buf.size() - pos;
        const std::size_t n = avail < kMessageLength ? avail : kMessageLength;
        // Only the first byte is dropped before the next try, so for "xi01101" the 'x' is skipped
        // and channel 10 on is still decoded.
        if (!couldStartCommand(buf.data() + pos, n)) {
            appendSkipped(out, buf[pos]);
            ++pos;
            continue;
        }
        // A prefix that fits but is shorter than six can only occur at the end of buf, so it is
        // carried over and the loop ends.
        if (n < kMessageLength) {
            m_carry.assign(buf, pos, n);
            break;
        }
        DecodedItem cmd;
        cmd.kind = DecodedItem::Kind::Command;
        cmd.bytes.assign(buf, pos, kMessageLength);
        // For "i01111", the digits '1' and '1' give 1*10+1 = 11.
        cmd.channel = (buf[pos + 3] - '0') * 10 + (buf[pos + 4] - '0');
        cmd.on = buf[pos + 5] == '1';
        out.push_back(std::move(cmd));
        pos += kMessageLength;
    }
    return out;
}

std::vector<DecodedItem> CommandDecoder::flush()
{
    std::vector<DecodedItem> out;
    if (!m_carry.empty()) {
        DecodedItem cut;
        cut.bytes = std::move(m_carry);
        cut.incomplete = true;
        out.push_back(std::move(cut));
        m_carry.clear();
    }
    return out;
}
