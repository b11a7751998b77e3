#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

// Line noise for stress runs: random bytes, now and then a CR LF so the panel
// sees many lines, optionally with a real report due every N noise bytes.
// No line of noise ever begins with 'u' (nor does a piece, which may follow
// the CR LF that ends a report), so noise can never pass for a report.
class NoiseSource
{
public:
    NoiseSource(std::uint64_t noiseBytes, std::uint64_t reportEvery, std::uint32_t seed);

    bool finished() const { return m_sent == m_total && !reportDue(); }
    // A report belongs in the stream before any more noise.
    bool reportDue() const { return m_every > 0 && m_sinceReport == m_every; }
    void reportSent();

    // Up to maxBytes of noise, stopping where the next report is due.
    std::string takeNoise(std::size_t maxBytes);

    std::uint64_t noiseSent() const { return m_sent; }
    std::uint64_t reportsSent() const { return m_reports; }

private:
    std::uint64_t m_total;
    std::uint64_t m_every;
    std::uint64_t m_sent = 0;
    std::uint64_t m_sinceReport = 0;
    std::uint64_t m_reports = 0;
    std::mt19937 m_rng;
};
