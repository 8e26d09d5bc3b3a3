#include "analysis/core/TempoEstimator.h"

#include "document/Document.h"
#include "document/EditList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace varn
{
    namespace
    {
        constexpr double framesWanted = 200.0;   // about 5 ms onset frames
        constexpr double slowest = 40.0, fastest = 240.0;
        constexpr double minimumSeconds = 3.0;
        constexpr double minimumBeats = 4.0;
        // A beat is steady when the onset strength correlates with itself one period later by at
        // least this much of its own energy.
        constexpr double minimumRegularity = 0.2;

        /** The rise of the RMS level per frame where the level jumps by at least 1 dB, less its
            local mean: large where something starts, in proportion to how loud it starts (so
            quiet off-beats do not outweigh the beat), about zero over held tones, noise and
            silence. */
        std::vector<double> onsetStrength (const EditList& list, juce::Range<juce::int64> range, int hop)
        {
            const auto numFrames = (size_t) (range.getLength() / hop);
            const auto channels = std::max (1, list.getNumChannels());
            std::vector<double> energy (numFrames);

            constexpr int framesPerBlock = 256;
            juce::AudioBuffer<float> buffer (channels, hop * framesPerBlock);
            for (size_t first = 0; first < numFrames; first += framesPerBlock)
            {
                const auto count = (int) std::min<size_t> (framesPerBlock, numFrames - first);
                list.read (buffer, 0, range.getStart() + (juce::int64) first * hop, count * hop);
                for (int f = 0; f < count; ++f)
                {
                    double sum = 0;
                    for (int c = 0; c < channels; ++c)
                    {
                        const auto* samples = buffer.getReadPointer (c, f * hop);
                        for (int i = 0; i < hop; ++i)
                            sum += (double) samples[i] * samples[i];
                    }
                    energy[first + (size_t) f] = std::log10 (1.0e-10 + sum / (hop * channels));
                }
            }

            // Rises under 1 dB a frame are the ripple of held tones and noise, not onsets.
            std::vector<double> rise (numFrames, 0.0);
            for (size_t i = 1; i < numFrames; ++i)
                if (energy[i] - energy[i - 1] > 0.1)
                    rise[i] = std::pow (10.0, 0.5 * energy[i]) - std::pow (10.0, 0.5 * energy[i - 1]);

            // The local mean over about half a second takes away a slowly varying floor.
            const auto half = (size_t) (framesWanted / 4);
            std::vector<double> prefix (numFrames + 1, 0.0);
            for (size_t i = 0; i < numFrames; ++i)
                prefix[i + 1] = prefix[i] + rise[i];
            std::vector<double> strength (numFrames);
            for (size_t i = 0; i < numFrames; ++i)
            {
                const auto lo = i > half ? i - half : 0, hi = std::min (numFrames, i + half + 1);
                strength[i] = std::max (0.0, rise[i] - (prefix[hi] - prefix[lo]) / (double) (hi - lo));
            }
            return strength;
        }

        double correlation (const std::vector<double>& x, size_t lag)
        {
            double sum = 0;
            for (size_t i = lag; i < x.size(); ++i)
                sum += x[i] * x[i - lag];
            return sum / (double) (x.size() - lag);
        }
    }

    std::optional<double> TempoEstimator::estimate (const EditList& editList, juce::Range<juce::int64> range)
    {
        const auto rate = editList.getSampleRate();
        range = range.getIntersectionWith ({ 0, editList.getLength() });
        if (rate <= 0 || range.getLength() < (juce::int64) (minimumSeconds * rate))
            return std::nullopt;

        // Without its mean, onsets at random correlate with nothing; regular ones with their period.
        // Periods are measured in whole frames of `hop` samples, so the frame rate is exact.
        const auto hop = std::max (1, (int) std::lround (rate / framesWanted));
        const auto framesPerSecond = rate / hop;
        auto strength = onsetStrength (editList, range, hop);
        double mean = 0;
        for (auto x : strength)
            mean += x;
        mean /= (double) std::max<size_t> (1, strength.size());
        for (auto& x : strength)
            x -= mean;

        const auto energy = correlation (strength, 0);
        if (energy <= 0)
            return std::nullopt;

        const auto shortestLag = (size_t) std::floor (framesPerSecond * 60.0 / fastest);
        const auto longestLag = (size_t) std::ceil (framesPerSecond * 60.0 / slowest);
        if (longestLag * 2 >= strength.size())
            return std::nullopt;

        std::vector<double> acf (longestLag * 2 + 2, 0.0);
        for (size_t lag = shortestLag / 2; lag < acf.size(); ++lag)
            acf[lag] = correlation (strength, lag) / energy;

        // Each period scores its own correlation and that of its double, weighted by a mild
        // preference for moderate tempi.
        size_t best = 0;
        double bestScore = 0;
        for (size_t lag = shortestLag; lag <= longestLag; ++lag)
        {
            const auto bpm = framesPerSecond * 60.0 / (double) lag;
            const auto octaves = std::log2 (bpm / 120.0);
            const auto preference = std::exp (-0.5 * octaves * octaves);
            const auto score = (acf[lag] + 0.5 * acf[lag * 2]) * preference;
            if (score > bestScore)
            {
                bestScore = score;
                best = lag;
            }
        }
        // A beat heard at half speed: when the half period correlates nearly as well, every
        // half beat has its onset too, so that is the beat.
        const auto peakNear = [&acf] (size_t lag)
        {
            double peak = 0;
            for (auto l = lag > 1 ? lag - 1 : lag; l <= lag + 1 && l < acf.size(); ++l)
                peak = std::max (peak, acf[l]);
            return peak;
        };
        if (best / 2 >= shortestLag && peakNear (best / 2) >= 0.85 * acf[best])
            best = best / 2;

        if (best == 0 || acf[best] < minimumRegularity
            || (double) range.getLength() / rate < minimumBeats * (double) best / framesPerSecond)
            return std::nullopt;

        // Sub-frame period: a parabola through the correlation peak and its neighbours, then
        // again at multiples of the period as far as the audio allows, each dividing the error.
        const auto at = [&strength, energy] (size_t lag) { return correlation (strength, lag) / energy; };
        const auto refine = [&at] (size_t lag)
        {
            auto centre = lag;
            for (auto l = lag > 2 ? lag - 2 : 1; l <= lag + 2; ++l)
                if (at (l) > at (centre))
                    centre = l;
            const auto a = at (centre - 1), b = at (centre), c = at (centre + 1);
            const auto denominator = a - 2 * b + c;
            return (double) centre + (denominator < 0 ? 0.5 * (a - c) / denominator : 0.0);
        };
        auto period = refine (best);
        for (double multiple = 2; multiple * period + 4 < 0.75 * (double) strength.size(); multiple *= 2)
        {
            const auto predicted = multiple * period;
            const auto found = refine ((size_t) std::lround (predicted));
            if (std::abs (found - predicted) >= 2.0)
                break;
            period = found / multiple;
        }

        const auto bpm = framesPerSecond * 60.0 / period;
        if (bpm < slowest - 1 || bpm > fastest + 1)
            return std::nullopt;
        return bpm;
    }

    bool TempoEstimator::analyze (Document& document)
    {
        const auto state = document.getState();
        const auto& audio = state->audio;
        const auto range = document.getSelectionOrAll();
        const auto minute = (juce::int64) (60.0 * audio.getSampleRate());
        const juce::Range<juce::int64> first { range.getStart(), range.getStart() + std::min (range.getLength(), minute) };
        const auto tempo = estimate (audio, first);
        if (! tempo)
            return false;
        document.setTempo (std::round (*tempo * 10.0) / 10.0, std::max (1, state->beatsPerBar), first.getStart());
        return true;
    }
}
