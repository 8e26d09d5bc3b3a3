#include "processing/repair/Threshold.h"

#include "processing/analysis/TempoEstimator.h"
#include "document/EditList.h"
#include "processing/repair/FrameLevels.h"

#include <algorithm>
#include <cmath>

namespace varn
{
    using int64 = juce::int64;

    namespace
    {
        // The first of samples [from, from + n) of the list (from frameStart on) whose loudest
        // channel reaches amplitude, or from + n - 1 when none does.
        int scanFor (const EditList& list, int64 frameStart, int from, int n, double amplitude,
                     juce::AudioBuffer<float>& buffer)
        {
            const int channels = list.getNumChannels();
            list.read (buffer, 0, frameStart + from, n);
            const auto reaches = [&] (int s)
            {
                for (int c = 0; c < channels; ++c)
                    if (std::abs (buffer.getSample (c, s)) >= amplitude)
                        return true;
                return false;
            };

            int first = 0;
            while (first < n - 1 && ! reaches (first))
                ++first;
            return from + first;
        }

        /** Where a sound beginning on frame index starts: its first sample that reaches the
            level, or the frame's last when none does. The frame's rises settle it, or narrow
            the samples to read; without them the frame is read. */
        int firstReaching (const EditList& list, const FrameLevels& levels, size_t index, int64 frameStart, int n,
                           double amplitude, juce::AudioBuffer<float>& buffer)
        {
            if (levels.riseStarts.size() == levels.levels.size() + 1)
            {
                const auto begin = levels.riseStarts[index], end = levels.riseStarts[index + 1];

                if (begin < end)
                {
                    // Rise values only grow: the first that reaches the level, by bisection.
                    const auto* first = levels.rises.data() + begin;
                    const auto* last = levels.rises.data() + end;
                    const auto* rise = std::partition_point (first, last, [amplitude] (const FrameLevels::Rise& r)
                                                             { return (double) r.value < amplitude; });
                    if (rise == last)
                        return n - 1;   // nothing in the frame reaches the level

                    // Rises left out just before this one lie between it and the one kept
                    // before it (or the frame's start); under the floor they are too quiet.
                    if (! rise->gapBefore || (rise == first && amplitude > levels.riseFloor (index)))
                        return rise->offset;
                    const int from = rise == first ? 0 : (rise - 1)->offset + 1;
                    return scanFor (list, frameStart, from, rise->offset - from + 1, amplitude, buffer);
                }
            }

            return scanFor (list, frameStart, 0, n, amplitude, buffer);
        }
    }

    std::vector<juce::Range<int64>> Threshold::find (const EditList& list, juce::Range<int64> range,
                                                     const Settings& settings, const ProgressCallback& progress)
    {
        return find (list, FrameLevels::measure (list, range, false, progress), settings);
    }

    std::vector<juce::Range<int64>> Threshold::find (const EditList& list, const FrameLevels& levels,
                                                     const Settings& settings)
    {
        if (levels.levels.empty())
            return {};

        const int64 hold = std::max<int64> ((int64) std::ceil (settings.gapMs / 10.0), 1);
        const double amplitude = FrameLevels::toAmplitude (settings.level);
        const int channels = list.getNumChannels();
        const int64 frameLength = levels.frameLength;
        const int64 rangeEnd = levels.range.getEnd();

        juce::AudioBuffer<float> frame (std::max (channels, 1), (int) frameLength);
        std::vector<juce::Range<int64>> sounds;
        const float* level = levels.levels.data();
        const auto count = (int64) levels.levels.size();
        const auto quiet = [&] (int64 i) { return level[i] < settings.level; };
        const auto startOf = [&] (int64 i) { return levels.range.getStart() + i * frameLength; };

        // A slider move runs this over every frame of the file: tight scans over the quiet
        // frames between sounds and over the loud frames within them.
        for (int64 i = 0; i < count;)
        {
            while (i < count && quiet (i))
                ++i;
            if (i == count)
                break;

            const int64 frameStart = startOf (i);
            const int n = (int) std::max<int64> (std::min (frameStart + frameLength, rangeEnd) - frameStart, 1);
            const auto first = firstReaching (list, levels, (size_t) i, frameStart, n, amplitude, frame);

            // The sound goes on until hold quiet frames in a row.
            int64 lastLoud = i;
            for (++i; i < count && (! quiet (i) || i - lastLoud < hold); ++i)
                if (! quiet (i))
                    lastLoud = i;

            const int64 end = std::min (startOf (lastLoud) + frameLength, rangeEnd);
            sounds.push_back ({ frameStart + first, std::max (end, frameStart + first) });
        }

        return sounds;
    }

    float Threshold::suggest (const EditList& list, juce::Range<int64> range)
    {
        auto levels = FrameLevels::measure (list, range, false, {}).levels;

        if (levels.empty())
            return -24.0f;

        std::sort (levels.begin(), levels.end());
        const auto loud = levels[(size_t) std::floor ((double) (levels.size() - 1) * 0.98)];
        return juce::jlimit (-60.0f, -3.0f, loud - 12.0f);
    }

    std::optional<double> Threshold::guessTempo (const EditList& list, juce::Range<int64> range)
    {
        return TempoEstimator::estimate (list, range);
    }
}
