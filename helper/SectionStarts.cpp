#include "helper/SectionStarts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace varn
{
    namespace
    {
        // Parts repeat their chords every four or eight bars; a part is at least four bars.
        constexpr int repeatLengths[] { 4, 8 };
        constexpr int shortestPart = 4;
        // An intro or an outro may be shorter.
        constexpr int shortestEdgePart = 2;

        using Chroma = std::array<double, 12>;

        /** Log-compressed, mean-removed and of unit length: what two chords share, whatever
            their level. */
        Chroma shapeOf (const Chroma& sums)
        {
            Chroma c {};
            const auto most = *std::max_element (sums.begin(), sums.end());
            if (! (most > 0.0))
                return c;
            double mean = 0.0;
            for (size_t i = 0; i < 12; ++i)
                mean += (c[i] = std::log (1.0 + 10.0 * sums[i] / most)) / 12.0;
            double length = 0.0;
            for (auto& v : c)
            {
                v -= mean;
                length += v * v;
            }
            length = std::sqrt (length);
            if (length > 1.0e-9)
                for (auto& v : c)
                    v /= length;
            return c;
        }

        double shapeDistance (const Chroma& a, const Chroma& b)
        {
            double dot = 0.0;
            for (size_t i = 0; i < 12; ++i)
                dot += a[i] * b[i];
            return std::clamp ((1.0 - dot) / 2.0, 0.0, 1.0);
        }
    }

    BarSound BarSound::of (const std::array<double, 12>& treblePower, const std::array<double, 12>& bassPower,
                           const std::array<double, bands>& bandPower, double totalPower)
    {
        BarSound bar;
        bar.treble = shapeOf (treblePower);
        bar.bass = shapeOf (bassPower);
        for (size_t j = 0; j < (size_t) bands; ++j)
            bar.timbre[j] = 10.0 * std::log10 (bandPower[j] + 1.0e-12);
        bar.loudness = 10.0 * std::log10 (totalPower + 1.0e-12);
        return bar;
    }

    double BarSound::distance (const BarSound& a, const BarSound& b)
    {
        double timbre = 0.0;
        for (size_t j = 0; j < (size_t) bands; ++j)
            timbre += (a.timbre[j] - b.timbre[j]) * (a.timbre[j] - b.timbre[j]);
        timbre = std::min (1.0, std::sqrt (timbre / bands) / 8.0);
        const auto level = std::min (1.0, std::abs (a.loudness - b.loudness) / 12.0);
        return 0.4 * shapeDistance (a.treble, b.treble) + 0.25 * shapeDistance (a.bass, b.bass) + 0.25 * timbre + 0.1 * level;
    }

    double BarSound::chordDistance (const BarSound& a, const BarSound& b)
    {
        return 0.5 * (shapeDistance (a.treble, b.treble) + shapeDistance (a.bass, b.bass));
    }

    std::vector<int> findSectionStarts (const std::vector<BarSound>& bars)
    {
        const auto numBars = (int) bars.size();
        const auto distance = [&] (int x, int y) { return BarSound::distance (bars[(size_t) x], bars[(size_t) y]); };
        const auto window = shortestPart;
        const auto first = window, end = numBars - window + 1;     // where a whole window fits
        if (numBars < 2 * window)
            return {};

        // unlike[b]: how far bar b is from repeating the bar four or eight bars before it; the
        // nearer repeat counts.
        std::vector<double> unlike ((size_t) numBars, 0.0);
        for (int b = repeatLengths[0]; b < numBars; ++b)
        {
            unlike[(size_t) b] = 1.0;
            for (auto lag : repeatLengths)
                if (b >= lag)
                    unlike[(size_t) b] = std::min (unlike[(size_t) b], distance (b - lag, b));
        }

        // novelty[b]: how unlike the bars from b on are, over a short part. It rises to where a
        // part starts and falls as the part begins to repeat itself.
        std::vector<double> novelty ((size_t) numBars, 0.0);
        for (int b = first; b < end; ++b)
            for (int k = 0; k < window; ++k)
                novelty[(size_t) b] += unlike[(size_t) (b + k)] / window;

        // A peak stands above the lowest novelty within a short part on either side.
        std::vector<double> prominence ((size_t) numBars, 0.0);
        for (int b = first; b < end; ++b)
        {
            auto before = novelty[(size_t) b], after = novelty[(size_t) b];
            bool peak = true;
            for (int k = 1; k <= window; ++k)
            {
                const auto earlier = novelty[(size_t) std::max (b - k, first)], later = novelty[(size_t) std::min (b + k, end - 1)];
                before = std::min (before, earlier);
                after = std::min (after, later);
                if (k <= 2)
                    peak = peak && (b - k < first || novelty[(size_t) b] > earlier) && novelty[(size_t) b] >= later;
            }
            if (peak)
                prominence[(size_t) b] = novelty[(size_t) b] - std::max (before, after);
        }
        const auto most = *std::max_element (prominence.begin(), prominence.end());
        const auto threshold = std::max (0.3 * most, 0.03);

        // The part starts at the first bar near the peak that no longer repeats: the new part's
        // first bars may happen to be the old part's, and the peak then comes a bar or two early.
        const auto startNear = [&] (int peak)
        {
            for (auto b = std::max (first, peak - 2); b <= std::min (end - 1, peak + 2); ++b)
            {
                if (novelty[(size_t) b] < 0.75 * novelty[(size_t) peak])
                    continue;
                double largest = 0.0;
                for (int k = 0; k < window; ++k)
                    largest = std::max (largest, unlike[(size_t) (b + k)]);
                if (unlike[(size_t) b] >= 0.25 * largest)
                    return b;
            }
            return peak;
        };

        // A part at the song's edge has nothing on its far side to be unlike, so the novelty can't
        // rise there: its bars are measured against the song on the other side instead. An intro
        // of `length` bars is a start where none of its bars comes back four or eight bars on
        // while the bars after it do; an outro, mirrored (a last bar of only the song ringing out
        // is unlike anything, so every bar of the edge part must be). Only where a window does
        // not reach the edge.
        const auto nearestRepeats = [&] (int from, int to, int towards, auto&& compared)
        {
            std::vector<double> nearest;
            for (auto b = from; b < to; ++b)
            {
                auto d = 2.0;
                for (auto lag : repeatLengths)
                    if (const auto other = b + towards * lag; compared (other))
                        d = std::min (d, distance (b, other));
                if (d <= 1.0)
                    nearest.push_back (d);
            }
            return nearest;
        };
        const auto edgeClearness = [] (const std::vector<double>& part, const std::vector<double>& body)
        {
            if (part.empty() || body.empty())
                return 0.0;
            double mean = 0.0;
            for (auto d : body)
                mean += d / (double) body.size();
            return *std::min_element (part.begin(), part.end()) - mean;
        };
        std::vector<std::pair<int, double>> edges;     // bar, how clearly a part starts there
        const auto inSong = [&] (int b) { return b >= 0 && b < numBars; };
        for (int length = shortestEdgePart; length <= window + 1; ++length)
        {
            const auto outroStart = numBars - length;
            edges.push_back ({ length, edgeClearness (nearestRepeats (0, length, 1, [&] (int o) { return inSong (o) && o >= length; }),
                                                      nearestRepeats (length, length + window, 1, inSong)) });
            edges.push_back ({ outroStart, edgeClearness (nearestRepeats (outroStart, numBars, -1, [&] (int o) { return inSong (o) && o < outroStart; }),
                                                          nearestRepeats (outroStart - window, outroStart, -1, inSong)) });
        }

        // The most prominent first, each at least a short part away from the ones taken (an
        // edge part two bars from its edge).
        std::vector<std::pair<int, double>> order;
        for (int b = first; b < end; ++b)
            if (prominence[(size_t) b] >= threshold)
                order.push_back ({ startNear (b), prominence[(size_t) b] });
        for (auto& edge : edges)
            if (edge.second >= threshold)
                order.push_back (edge);
        std::stable_sort (order.begin(), order.end(), [&] (auto& x, auto& y) { return x.second > y.second; });
        std::vector<int> starts;
        for (auto [b, clearness] : order)
        {
            const auto apart = std::none_of (starts.begin(), starts.end(), [&] (int s) { return std::abs (s - b) < shortestPart; });
            if (apart && b >= shortestEdgePart && b <= numBars - shortestEdgePart)
                starts.push_back (b);
        }
        std::sort (starts.begin(), starts.end());
        return starts;
    }
}
