/*
 * Turns a stretch of audio into a list of decibel levels, one per frame of about 10 ms. measure()
 * clamps the range to the material, reads it frame by frame and keeps the RMS or peak value of the
 * loudest channel. The result carries its range, frame length and kind of measurement, so a level
 * can be traced back to its position.
 */
#include "effects/repair/FrameLevels.h"

#include "document/EditList.h"

#include <cmath>

namespace varn
{
    juce::int64 FrameLevels::getFrameLength (double sampleRate)
    {
        // 441 samples at 44100 Hz. The minimum of 1 keeps measure() from dividing by zero and its
        // loop from standing still.
        return std::max<juce::int64> (std::llround (sampleRate * 0.01), 1);
    }

    double FrameLevels::toAmplitude (float decibels)
    {
        // Levels of -100 dB and below count as true silence; -20 dB gives 0.1.
        return decibels <= -100.0f ? 0.0 : std::pow (10.0, decibels / 20.0);
    }

    FrameLevels FrameLevels::measure (const EditList& list, juce::Range<juce::int64> range, bool rms,
                                      const ProgressCallback& progress)
    {
        using int64 = juce::int64;

        const int64 start = std::max<int64> (range.getStart(), 0);
        // end can't fall below start, so a range outside the material gives an empty list.
        const int64 end = std::max (std::min (std::max<int64> (list.getLength(), 0), range.getEnd()), start);
        const int channels = list.getNumChannels();

        FrameLevels result;
        result.range = { start, end };
        result.frameLength = getFrameLength (list.getSampleRate());
        result.rms = rms;
        result.levels.reserve ((size_t) ((end - start) / result.frameLength + 1));

        juce::AudioBuffer<float> frame (std::max (channels, 1), (int) result.frameLength);

        for (int64 p = start; p < end; p += result.frameLength)
        {
            // The last frame may be shorter, and the RMS divides by this n.
            const int n = (int) std::min (result.frameLength, end - p);
            list.read (frame, 0, p, n);

            double loudest = 0.0;

            for (int c = 0; c < channels; ++c)
            {
                const float* x = frame.getReadPointer (c);
                double value = 0.0;

                if (rms)
                {
                    for (int i = 0; i < n; ++i)
                        value += (double) x[i] * x[i];
                    value = std::sqrt (value / n);
                }
                else
                {
                    const auto extremes = juce::FloatVectorOperations::findMinAndMax (x, n);
                    value = std::max (std::abs (extremes.getStart()), std::abs (extremes.getEnd()));
                }

                loudest = std::max (loudest, value);
            }

            // Zero has no logarithm, so silence gets the floor of -150 dB directly.
            result.levels.push_back (loudest > 0.0 ? (float) std::max (20.0 * std::log10 (loudest), -150.0) : -150.0f);

            // Asks once per 1000 frames, about ten seconds of audio. A refusal discards the levels
            // measured so far and returns a default result.
            if (result.levels.size() % 1000 == 0 && ! reportProgress (progress, (double) (p - start) / (double) (end - start)))
                return {};
        }

        return result;
    }
}
