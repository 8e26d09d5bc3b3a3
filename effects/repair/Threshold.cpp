/*
 * Turns the frame levels of a range into the stretches that reach a set level, and suggests such a
 * level from the same kind of peak measurement. The search works on whole frames and reads samples
 * again only in the frame where a sound starts, so starts are placed to the sample while ends fall
 * on frame ends. Levels measured once can be searched again with other settings.
 */
#include "effects/repair/Threshold.h"

#include "analysis/core/TempoEstimator.h"
#include "document/EditList.h"
#include "effects/repair/FrameLevels.h"

#include <algorithm>
#include <cmath>

namespace varn
{
    using int64 = juce::int64;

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

        // The gap in whole 10 ms frames, rounded up and at least one: 25 ms gives 3.
        const int64 hold = std::max<int64> ((int64) std::ceil (settings.gapMs / 10.0), 1);
        const double amplitude = FrameLevels::toAmplitude (settings.level);
        const int channels = list.getNumChannels();
        const int64 frameLength = levels.frameLength;
        const int64 rangeEnd = levels.range.getEnd();

        juce::AudioBuffer<float> frame (std::max (channels, 1), (int) frameLength);
        std::vector<juce::Range<int64>> sounds;
        bool inside = false;
        int64 quiet = 0;

        for (size_t i = 0; i < levels.levels.size(); ++i)
        {
            const int64 frameStart = levels.range.getStart() + (int64) i * frameLength;
            const int64 frameEnd = std::min (frameStart + frameLength, rangeEnd);

            if (levels.levels[i] < settings.level)
            {
                // A sound ends only after hold quiet frames in a row; after a shorter dip the next
                // loud frame extends the same range across it.
                if (++quiet >= hold)
                    inside = false;
                continue;
            }

            if (! inside)
            {
                // The sound starts on the first sample that reaches the level.
                const int n = (int) std::max<int64> (frameEnd - frameStart, 1);
                list.read (frame, 0, frameStart, n);
                const auto reaches = [&] (int s)
                {
                    for (int c = 0; c < channels; ++c)
                        if (std::abs (frame.getSample (c, s)) >= amplitude)
                            return true;
                    return false;
                };

                int first = 0;
                // Stops at the frame's last sample even if none before it reaches the amplitude,
                // so the start stays inside the frame.
                while (first < n - 1 && ! reaches (first))
                    ++first;

                sounds.push_back ({ frameStart + first, std::max (frameEnd, frameStart + first) });
            }

            // Moves on loud frames only, which leaves the quiet frames after a sound outside it.
            sounds.back().setEnd (frameEnd);
            inside = true;
            quiet = 0;
        }

        return sounds;
    }

    float Threshold::suggest (const EditList& list, juce::Range<int64> range)
    {
        auto levels = FrameLevels::measure (list, range, false, {}).levels;

        if (levels.empty())
            return -24.0f;

        std::sort (levels.begin(), levels.end());
        // Taking the 98th percentile keeps a few stray peaks from setting the level: of 101
        // frames, index 98 is used. If that is -10 dB, the suggestion is -22 dB.
        const auto loud = levels[(size_t) std::floor ((double) (levels.size() - 1) * 0.98)];
        return juce::jlimit (-60.0f, -3.0f, loud - 12.0f);
    }

    std::optional<double> Threshold::guessTempo (const EditList& list, juce::Range<int64> range)
    {
        return TempoEstimator::estimate (list, range);
    }
}
