/*
 * Cuts a range into short frames and reduces each to one dB figure, that of its loudest channel; a
 * peak measurement also notes where the magnitude climbs inside a frame louder than the last.
 * measure() reads large chunks and stores a frame's level before it gathers rises, because the
 * test for a louder frame compares the two newest levels. addRises then thins what it finds to
 * keep the total size in check. StripSilence cuts its own windows with the same getFrameLength and
 * toAmplitude.
 */
#include "processing/repair/FrameLevels.h"

#include "document/EditList.h"

#include <algorithm>
#include <cmath>

namespace varn
{
    juce::int64 FrameLevels::getFrameLength (double sampleRate)
    {
        // 44100 Hz gives 441 samples. The lower bound of 1 matters because callers divide by this
        // length and step their loops by it.
        return std::max<juce::int64> (std::llround (sampleRate * 0.01), 1);
    }

    double FrameLevels::toAmplitude (float decibels)
    {
        return decibels <= -100.0f ? 0.0 : std::pow (10.0, decibels / 20.0);
    }

    double FrameLevels::riseFloor (size_t frame) const
    {
        // The 0.01 dB margin keeps the floor under the previous peak even after that level was
        // rounded to float. Frame 0 has no predecessor, so its floor is 0 and no rise is left out
        // for being quiet.
        return frame == 0 || frame > levels.size() ? 0.0 : toAmplitude (levels[frame - 1] - 0.01f);
    }

    namespace
    {
        // The frame's rises above floor (all of them when they fit in budget rises in all,
        // else an even choice that keeps the first and the last) appended to rises.
        void addRises (std::vector<FrameLevels::Rise>& rises, const float* magnitude, int n, double floor, size_t budget)
        {
            // Kept between calls so that its storage is reused from frame to frame; each thread
            // has its own.
            thread_local std::vector<FrameLevels::Rise> all;
            all.clear();
            // Starting below zero lets a first sample of exactly 0 count as a rise, while the -1
            // that marks a sample with no usable channel does not.
            float loudest = -1.0f;
            bool below = false;

            for (int i = 0; i < n; ++i)
            {
                if (magnitude[i] > loudest)
                {
                    loudest = magnitude[i];
                    // Only the first kept rise can follow ones dropped under the floor, since the
                    // running peak never falls back below it.
                    if ((double) loudest >= floor)
                        all.push_back ({ (juce::uint16) i, all.empty() && below, loudest });
                    else
                        below = true;
                }
            }

            const auto count = all.size();
            const auto kept = (size_t) FrameLevels::maxRises;
            // The budget is a soft limit: a frame with 16 rises or fewer is stored whole even when
            // the budget is spent.
            if (count <= kept || rises.size() + count <= budget)
            {
                rises.insert (rises.end(), all.begin(), all.end());
                return;
            }

            size_t previous = 0;
            for (size_t k = 0; k < kept; ++k)
            {
                // Spreads 16 picks evenly with rounding: for 31 rises, k = 0, 1, 15 give indices
                // 0, 2, 30. As count is above 16 here, the indices strictly increase and no rise
                // is picked twice.
                const auto index = (k * (count - 1) + (kept - 1) / 2) / (kept - 1);
                auto rise = all[index];
                // A skipped index means a level may be reached between the two kept rises, so the
                // later one must say so.
                if (k > 0 && index != previous + 1)
                    rise.gapBefore = true;
                rises.push_back (rise);
                previous = index;
            }
        }
    }

    FrameLevels FrameLevels::measure (const EditList& list, juce::Range<juce::int64> range, bool rms,
                                      const ProgressCallback& progress)
    {
        using int64 = juce::int64;

        const int64 start = std::max<int64> (range.getStart(), 0);
        // A range that is reversed or lies past the end of the list collapses to an empty one at
        // start, and the loop below never runs.
        const int64 end = std::max (std::min (std::max<int64> (list.getLength(), 0), range.getEnd()), start);
        const int channels = list.getNumChannels();

        FrameLevels result;
        result.range = { start, end };
        result.frameLength = getFrameLength (list.getSampleRate());
        result.rms = rms;
        result.levels.reserve ((size_t) ((end - start) / result.frameLength + 1));

        // Read in chunks of whole frames: one read a frame costs more than the measuring.
        const int64 chunkFrames = std::max<int64> (65536 / result.frameLength, 1);
        juce::AudioBuffer<float> chunk (std::max (channels, 1), (int) (chunkFrames * result.frameLength));
        // Rise offsets are stored in 16 bits, so a frame longer than 65536 samples could not be
        // addressed.
        const bool keepRises = ! rms && result.frameLength <= 65536;
        std::vector<float> magnitude (keepRises ? (size_t) result.frameLength : 0);
        const auto riseBudget = result.levels.capacity() * (size_t) risesPerFrame;
        if (keepRises)
            result.riseStarts.reserve (result.levels.capacity() + 1);

        for (int64 chunkStart = start; chunkStart < end; chunkStart += chunkFrames * result.frameLength)
        {
            list.read (chunk, 0, chunkStart, (int) std::min (chunkFrames * result.frameLength, end - chunkStart));

            for (int64 p = chunkStart; p < std::min (end, chunkStart + chunkFrames * result.frameLength); p += result.frameLength)
            {
                const int n = (int) std::min (result.frameLength, end - p);
                const int offset = (int) (p - chunkStart);

                double loudest = 0.0;

                for (int c = 0; c < channels; ++c)
                {
                    const float* x = chunk.getReadPointer (c, offset);
                    double value = 0.0;

                    if (rms)
                    {
                        for (int i = 0; i < n; ++i)
                            value += (double) x[i] * x[i];
                        // Divides by the frame's real length, so a short last frame doesn't come
                        // out quieter than it is.
                        value = std::sqrt (value / n);
                    }
                    else
                    {
                        const auto extremes = juce::FloatVectorOperations::findMinAndMax (x, n);
                        value = std::max (std::abs (extremes.getStart()), std::abs (extremes.getEnd()));
                    }

                    // The argument order matters: std::max returns its first argument when the
                    // comparison involves a NaN, so such a channel leaves loudest as it was.
                    loudest = std::max (loudest, value);
                }

                // Silence skips the logarithm, which would be minus infinity at 0. A loudest value
                // of 0.5 gives about -6.02 dB.
                result.levels.push_back (loudest > 0.0 ? (float) std::max (20.0 * std::log10 (loudest), -150.0) : -150.0f);

                if (keepRises)
                {
                    const auto index = result.levels.size() - 1;
                    // Pushed for every frame, even one that adds no rises, so that the next entry
                    // always closes this frame's slice.
                    result.riseStarts.push_back ((juce::uint32) result.rises.size());

                    if (index == 0 || result.levels[index] > result.levels[index - 1])
                    {
                        // A channel's NaN never counts as loud, as in the search for the first sample.
                        std::fill (magnitude.begin(), magnitude.begin() + n, -1.0f);
                        for (int c = 0; c < channels; ++c)
                        {
                            const float* x = chunk.getReadPointer (c, offset);
                            for (int i = 0; i < n; ++i)
                            {
                                const auto m = std::abs (x[i]);
                                if (m > magnitude[(size_t) i])
                                    magnitude[(size_t) i] = m;
                            }
                        }
                        addRises (result.rises, magnitude.data(), n, result.riseFloor (index), riseBudget);
                    }
                }

                // The default result doubles as the cancel answer, so levels gathered so far are
                // dropped rather than returned half done.
                if (result.levels.size() % 1000 == 0 && ! reportProgress (progress, (double) (p - start) / (double) (end - start)))
                    return {};
            }
        }

        // The closing entry ends the last frame's slice, making riseStarts one longer than levels.
        if (keepRises)
            result.riseStarts.push_back ((juce::uint32) result.rises.size());

        return result;
    }
}
