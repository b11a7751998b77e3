/*
 * Produces the flood's random noise in pieces. It counts bytes sent in total and since the last
 * report, so that no piece runs past the point where a report is due.
 */
#include "noise_source.h"

#include <algorithm>

NoiseSource::NoiseSource(std::uint64_t noiseBytes, std::uint64_t reportEvery, std::uint32_t seed)
    : m_total(noiseBytes), m_every(reportEvery), m_rng(seed)
{}

void NoiseSource::reportSent()
{
    m_sinceReport = 0;
    ++m_reports;
}

std::string NoiseSource::takeNoise(std::size_t maxBytes)
{
    // Bounded by the request, by the noise left and, with reports on, by the bytes left before the
    // next report: maxBytes 4096, 10000 left and 100 sent since a report due every 256 gives 156.
    std::uint64_t allowed = std::min<std::uint64_t>(maxBytes, m_total - m_sent);
    if (m_every > 0)
        allowed = std::min(allowed, m_every - m_sinceReport);

    std::string out;
    out.reserve(std::size_t(allowed));
    std::uniform_int_distribution<int> byte(0, 255);
    while (out.size() < allowed) {
        // About 8 draws in 256 become a CR LF, and never when only one byte remains, so the piece
        // ends at exactly the allowed size.
        if (allowed - out.size() >= 2 && byte(m_rng) < 8) {
            out += "\r\n";
            continue;
        }
        char c = char(byte(m_rng));
        const bool lineStart = out.empty() || out.back() == '\n' || out.back() == '\r';
        // Swapped only at a line's start, and a piece's start counts as one.
        if (c == 'u' && lineStart)
            c = 't';
        out += c;
    }
    m_sent += out.size();
    m_sinceReport += out.size();
    return out;
}
