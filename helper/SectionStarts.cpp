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

        // The most prominent first, each at least a short part away from the ones taken.
        std::vector<int> order;
        for (int b = first; b < end; ++b)
            if (prominence[(size_t) b] >= threshold)
                order.push_back (b);
        std::stable_sort (order.begin(), order.end(), [&] (int x, int y) { return prominence[(size_t) x] > prominence[(size_t) y]; });
        std::vector<int> starts;
        for (auto peak : order)
        {
            const auto b = startNear (peak);
            if (std::none_of (starts.begin(), starts.end(), [&] (int s) { return std::abs (s - b) < shortestPart; }))
                starts.push_back (b);
        }
        std::sort (starts.begin(), starts.end());
        return starts;
    }
}
