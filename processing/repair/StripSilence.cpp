/*
 * Measures the RMS of the loudest channel window by window, joins neighbouring quiet windows into
 * runs, then drops or trims those runs. Trimming has to wait until the runs are complete, since
 * both the length test and the kept edges apply to a whole silence and not to a window. The
 * results come out in ascending order and never overlap.
 */
#include "processing/repair/StripSilence.h"

#include "document/EditList.h"
#include "processing/repair/FrameLevels.h"

#include <cmath>

namespace varn
{
    std::vector<juce::Range<juce::int64>> StripSilence::find (const EditList& audio, juce::Range<juce::int64> range,
                                                              const Settings& settings,
                                                              const ProgressCallback& progress)
    {
        using int64 = juce::int64;
        const double rate = audio.getSampleRate();
        const int64 start = std::max<int64> (range.getStart(), 0);
        const int64 end = std::max (std::min (std::max<int64> (audio.getLength(), 0), range.getEnd()), start);
        // A threshold of -100 dB or less becomes 0, and as no level is below 0, no window passes
        // the strict test further down.
        const double amplitude = FrameLevels::toAmplitude (settings.threshold);
        const int frameLength = (int) FrameLevels::getFrameLength (rate);
        const int channels = audio.getNumChannels();

        std::vector<juce::Range<int64>> runs;
        juce::AudioBuffer<float> frame (std::max (channels, 1), frameLength);
        int64 index = 0;

        for (int64 p = start; p < end; p += frameLength, ++index)
        {
            // Asked before the first window is read as well, so an early cancel costs no audio
            // access.
            if (index % 1000 == 0 && ! reportProgress (progress, (double) (p - start) / (double) (end - start)))
                return {};

            const int n = (int) std::min<int64> (frameLength, end - p);
            frame.clear();
            audio.read (frame, 0, p, n);

            double level = 0.0;

            for (int c = 0; c < channels; ++c)
            {
                const float* x = frame.getReadPointer (c);
                double sum = 0.0;
                for (int i = 0; i < n; ++i)
                    sum += (double) x[i] * x[i];
                level = std::max (level, std::sqrt (sum / n));
            }

            if (level < amplitude)
            {
                // Windows are contiguous, so a run that ends exactly at p is the same silence
                // going on; a loud window in between leaves a gap and starts a new run.
                if (! runs.empty() && runs.back().getEnd() == p)
                    runs.back().setEnd (p + n);
                else
                    runs.push_back ({ p, p + n });
            }
        }

        const int64 shortest = std::llround (rate * settings.shortestMs / 1000.0);
        const int64 keep = std::max<int64> (0, std::llround (rate * settings.keepMs / 1000.0));
        std::vector<juce::Range<int64>> result;

        for (const auto& run : runs)
        {
            const int64 length = run.getLength();

            // The second test skips runs that the kept edges would use up, which would otherwise
            // give an empty or reversed range. At 48000 Hz with the default settings, shortest is
            // 24000 and keep 4800, so a run of 28800 samples leaves 19200 to remove.
            if (length < shortest || 2 * keep >= length)
                continue;

            result.push_back ({ run.getStart() + keep, run.getEnd() - keep });
        }

        return result;
    }
}
