/*
 * Turns sound levels into chunk borders and word ranges, and sparse percentages into a smooth
 * progress value. The level track comes first: the quiet threshold and the chunks are derived from
 * it, and the word functions look up their steps in it, so the track they get must begin where the
 * word times count from. These functions keep no state. `Progress` does, and needs `beginChunk`
 * before the reports and shown values of each chunk.
 */
#include "analysis/SpeechTiming.h"

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        // Steps outside the track count as quiet, so callers may probe past either end. A level
        // equal to the threshold is loud.
        bool isQuiet (const std::vector<float>& level, juce::int64 n, float threshold)
        {
            return n < 0 || n >= (juce::int64) level.size() || level[(size_t) n] < threshold;
        }
    }

    std::vector<float> SpeechTiming::levelTrack (const float* samples, size_t count)
    {
        // An incomplete last step is left out: 1000 samples give 6 steps, and the last 40 samples
        // go unmeasured.
        std::vector<float> level (count / samplesPerStep);
        for (size_t n = 0; n < level.size(); ++n)
        {
            double sum = 0.0;
            for (int i = 0; i < samplesPerStep; ++i)
            {
                const double x = samples[n * samplesPerStep + (size_t) i];
                sum += x * x;
            }
            const auto rms = std::sqrt (sum / samplesPerStep);
            // An RMS of 0.1 gives -20 dB. Zero is handled apart because its logarithm is minus
            // infinity.
            level[n] = rms > 0.0 ? (float) std::max (20.0 * std::log10 (rms), -120.0) : -120.0f;
        }
        return level;
    }

    float SpeechTiming::quietThreshold (const std::vector<float>& level)
    {
        if (level.empty())
            return -70.0f;
        // Sorted in a copy, since nth_element reorders what it is given and the track must stay in
        // time order.
        auto sorted = level;
        const auto rank = sorted.begin() + (std::ptrdiff_t) (sorted.size() / 10);
        std::nth_element (sorted.begin(), rank, sorted.end());
        // A ranked level of -60 dB gives a threshold of -48; one of -90 would give -78 and is
        // raised to -70.
        return std::max (*rank + 12.0f, -70.0f);
    }

    std::vector<juce::Range<juce::int64>> SpeechTiming::chunks (const std::vector<float>& level)
    {
        const auto count = (juce::int64) level.size();
        std::vector<juce::Range<juce::int64>> result;
        for (juce::int64 k = 0; k < count;)
        {
            auto end = count;
            // Cutting only when more than 13000 steps remain leaves over 1000 for the next chunk,
            // so no tiny remainder arises, and keeps k + 12000 inside the track. With 30000 steps
            // of equal level the chunks are 0-12000, 12000-24000 and 24000-30000.
            if (k < count - 13000)
            {
                end = k + 12000;
                // The comparison is strict: a step replaces the cut at k + 12000 only if it is
                // quieter, and among equally quiet steps the earliest wins.
                for (auto j = k + 11000; j < k + 12000; ++j)
                    if (level[(size_t) j] < level[(size_t) end])
                        end = j;
            }
            end = std::max (end, k + 1);
            result.push_back ({ k, end });
            k = end;
        }
        return result;
    }

    namespace
    {
        /** A published model's header and its word-timing heads: whisper.cpp's preset number
            and the deepest text layer and highest head that preset reads (from its tables). */
        struct KnownModel
        {
            SpeechTiming::ModelShape shape;
            int preset, lastLayer, lastHead;
        };

        // The shape's fields stand in the order of `ModelShape`; the last layer and head count
        // from 0, so 4 text layers allow at most layer 3.
        constexpr KnownModel knownModels[] = {
            { { 51864, 1500, 4, 4, 6, 80 }, 3, 3, 5 },         // tiny.en
            { { 51865, 1500, 4, 4, 6, 80 }, 4, 3, 5 },         // tiny
            { { 51864, 1500, 6, 6, 8, 80 }, 5, 5, 7 },         // base.en
            { { 51865, 1500, 6, 6, 8, 80 }, 6, 5, 7 },         // base
            { { 51864, 1500, 12, 12, 12, 80 }, 7, 11, 11 },    // small.en
            { { 51865, 1500, 12, 12, 12, 80 }, 8, 10, 9 },     // small
            { { 51864, 1500, 24, 24, 16, 80 }, 9, 21, 15 },    // medium.en
            { { 51865, 1500, 24, 24, 16, 80 }, 10, 23, 15 },   // medium
            { { 51865, 1500, 32, 32, 20, 80 }, 11, 23, 19 },   // large v1 ...
            { { 51865, 1500, 32, 32, 20, 80 }, 12, 27, 19 },   // ... and v2: one header, so neither
            { { 51866, 1500, 32, 32, 20, 128 }, 13, 25, 18 },  // large v3
            { { 51866, 1500, 32, 4, 20, 128 }, 14, 3, 14 },    // large v3 turbo
        };

        // whisper.cpp refuses a preset that names a layer or head the model lacks, and its
        // clean-up of that refusal frees memory it never had: no row may ask for one. (Its word
        // timing also stops the program on a window longer than the audio context says: every
        // row has the published 30 s.)
        constexpr bool headsFitTheirModels()
        {
            for (const auto& model : knownModels)
                if (model.lastLayer >= model.shape.textLayers || model.lastHead >= model.shape.textHeads
                    || model.shape.audioContext != 1500)
                    return false;
            return true;
        }
        // Checked while building, so a row that breaks the rule never reaches a running program.
        static_assert (headsFitTheirModels());
    }

    int SpeechTiming::alignmentPreset (const ModelShape& shape)
    {
        // Matches are counted rather than the first one taken: the header shared by presets 11 and
        // 12 matches twice and gives 0.
        int preset = 0, matches = 0;
        for (const auto& model : knownModels)
            if (model.shape == shape)
            {
                preset = model.preset;
                ++matches;
            }
        return matches == 1 ? preset : 0;
    }

    juce::int64 SpeechTiming::startFromTokenTime (juce::int64 s, std::optional<juce::int64> previousEnd)
    {
        // With s = 100, a previous end of 50 gives 65, one of 80 stays 80, and one of 99 gives 98;
        // without a previous end the start is 82.
        const auto start = previousEnd ? std::clamp (*previousEnd, s - 35, s - 2) : s - 18;
        return std::max<juce::int64> (0, start);
    }

    juce::int64 SpeechTiming::startOverMusic (juce::int64 start, std::optional<juce::int64> previousStart,
                                              const std::vector<float>& level, float threshold)
    {
        // This can move a word later: with the previous start at 100, a word at 103 starts at 105.
        if (previousStart && *previousStart + 5 >= start)
            return std::max<juce::int64> (0, *previousStart + 5);
        // The search covers the 20 steps before the word. For a start of 200 it runs from 180, or
        // from 195 if the previous word started at 190; if all of them are quiet, the start stays.
        auto from = start - 20;
        if (previousStart)
            from = std::max (from, *previousStart + 5);
        for (auto n = std::max<juce::int64> (0, from); n < start; ++n)
            if (! isQuiet (level, n, threshold))
                return n;
        return std::max<juce::int64> (0, start);
    }

    // The result has one range per word in the same order, so the caller can pair them by index.
    std::vector<juce::Range<juce::int64>> SpeechTiming::fitToSound (const std::vector<Word>& words, juce::int64 chunkEnd,
                                                                    const std::vector<float>& level, float threshold)
    {
        const auto count = (juce::int64) level.size();
        std::vector<juce::Range<juce::int64>> ranges;
        ranges.reserve (words.size());
        for (size_t i = 0; i < words.size(); ++i)
        {
            auto start = words[i].start;
            // The next word's start is the untrimmed one. A last word from 500 to 520 in a chunk
            // ending at 900 may reach 600.
            const auto limit = i + 1 < words.size() ? words[i + 1].start
                                                    : std::min (std::max (words[i].end, start + 100), chunkEnd);
            auto m = std::min (limit, std::max (start + 5, count));
            if (! words[i].overMusic && m - start >= 6)
            {
                // The end is trimmed before the start, and both stop at 5 steps, so an entirely
                // quiet word keeps its first 5. A word from 100 to 200 that is loud only in steps
                // 120 to 149 becomes 120 to 150.
                while (m > start + 5 && isQuiet (level, m - 1, threshold))
                    --m;
                while (m - start > 5 && isQuiet (level, start, threshold))
                    ++start;
            }
            // If the limit lies before the start, the word gets an empty range instead of a
            // reversed one.
            ranges.push_back ({ start, std::max (start, m) });
        }
        return ranges;
    }

    //==============================================================================
    double SpeechTiming::Progress::position (double percent) const
    {
        // Halfway through the chunk 12000-24000 of 24000 steps, this is 0.05 + 0.95 × 0.75 =
        // 0.7625.
        return 0.05 + 0.95 * (chunkStart + chunkLength * percent / 100.0) / count;
    }

    void SpeechTiming::Progress::beginChunk (juce::Range<juce::int64> chunk, double now)
    {
        // The measured pace is not reset here, so a new chunk glides at the previous one's speed
        // until its own first report.
        chunkStart = (double) chunk.getStart();
        chunkLength = (double) chunk.getLength();
        lastPercent = 0.0;
        lastReported = position (0.0);
        lastTime = now;
        lastShown = juce::jlimit (0.0, 1.0, std::max (lastShown, lastReported));
    }

    void SpeechTiming::Progress::report (int percent, double now)
    {
        const auto p = position (percent);
        // A repeated percentage gives no distance to divide by, so the old pace stays.
        if (p > lastReported)
            secondsPerUnit = (now - lastTime) / (p - lastReported);
        lastReported = p;
        lastTime = now;
        lastPercent = percent;
    }

    double SpeechTiming::Progress::shown (double now)
    {
        // The next report is expected one 30 s window of the model further on.
        const auto next = std::min (300000.0 / std::max (chunkLength, 1.0) + lastPercent, 100.0);
        // For a chunk of 12000 steps a window is 25 percent: after a report of 50 the target is
        // 75.
        const auto target = position (next);
        const auto base = std::max (lastReported, lastShown);
        // The time expected to reach the target at the measured pace, or 20 s before there is one.
        // The lower bound avoids dividing by zero when the last report already was the target.
        const auto tau = secondsPerUnit > 0.0 ? std::max (0.001, secondsPerUnit * (target - lastReported)) : 20.0;
        // One call covers less than 90 % of the way left, and the next starts from the value
        // shown, so the glide nears the target without passing it.
        const auto value = base + 0.9 * (target - base) * (1.0 - std::exp (-(now - lastTime) / tau));
        lastShown = juce::jlimit (0.0, 1.0, std::max (lastShown, value));
        return lastShown;
    }
}
