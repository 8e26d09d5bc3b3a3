#pragma once

#include <array>
#include <vector>

namespace varn
{
    /** What a bar of music sounds like, for telling where a song's parts start. */
    struct BarSound
    {
        static constexpr int bands = 20;

        std::array<double, 12> treble {}, bass {};   // pitch-class shapes: log, mean-removed, unit
        std::array<double, bands> timbre {};         // dB per log-spaced band
        double loudness = -100.0;                    // dB

        /** Pitch classes mean 0 = A ... 11 = G sharp. Powers are sums or means over the bar;
            their scale does not matter as long as every bar is measured alike. */
        static BarSound of (const std::array<double, 12>& treblePower, const std::array<double, 12>& bassPower,
                            const std::array<double, bands>& bandPower, double totalPower);

        /** Whether a spectrum bin at this frequency counts to the treble, the bass, neither. */
        static bool isTreble (double hz) noexcept     { return hz >= 150.0 && hz <= 4000.0; }
        static bool isBass (double hz) noexcept       { return hz >= 35.0 && hz < 150.0; }

        /** How unlike two bars are, 0 to 1: their chords most, then bass, envelope and level. */
        static double distance (const BarSound& a, const BarSound& b);

        /** How unlike the chords of two bars are, treble and bass alike, 0 to 1. */
        static double chordDistance (const BarSound& a, const BarSound& b);
    };

    /** Where the parts of a song start on its bar grid, found from how its bars repeat: inside
        a part each bar repeats the bar four or eight bars before it (its chords, bass, sound
        and level), where a part starts it does not. Parts that differ only in their chords over
        the same drums are told apart this way, which an average over a stretch of bars can't.

        The result holds bar indices, ascending, each at least four bars from the others and two from the ends, and from
        each other; empty for fewer than eight bars. A pure function, safe on any thread. */
    std::vector<int> findSectionStarts (const std::vector<BarSound>& bars);
}
