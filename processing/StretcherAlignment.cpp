/*
 * Chooses Rubber Band's options, sizes the silent lead-in and measures how late output starts
 * behind it. The measurement pushes one unit click through a throwaway mono stretcher and finds
 * the loudest output frame. Its result holds only for the options, ratios, rate and lead-in passed
 * in, so the playing stretcher must be set up and fed alike.
 */
#include "processing/StretcherAlignment.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace varn
{
    namespace
    {
        using RubberBand::RubberBandStretcher;

        constexpr int extraLeadIn = 8192;  // beyond the stretcher's own pad: room for early output
        constexpr int clickAt = 8192;      // input frames between the lead-in and the click
        constexpr int clickTail = 16384;   // silence after it, to let it come out
        constexpr int chunk = 1024;
    }

    StretcherAlignment::Options StretcherAlignment::getOptions (bool keepFormants, bool pitchVaries)
    {
        return RubberBandStretcher::OptionProcessRealTime
             | RubberBandStretcher::OptionEngineFiner
             | (pitchVaries ? RubberBandStretcher::OptionPitchHighConsistency : RubberBandStretcher::OptionPitchHighSpeed)
             | (keepFormants ? RubberBandStretcher::OptionFormantPreserved : RubberBandStretcher::OptionFormantShifted);
    }

    int StretcherAlignment::getLeadIn (const RubberBandStretcher& stretcher)
    {
        return (int) stretcher.getPreferredStartPad() + extraLeadIn;
    }

    int StretcherAlignment::measureStartDelay (double sampleRate, Options options, double timeRatio,
                                               double pitchScale, int leadIn,
                                               const std::function<bool()>& keepGoing)
    {
        RubberBandStretcher probe ((size_t) std::lround (sampleRate), 1, options, timeRatio, pitchScale);
        probe.setMaxProcessSize (chunk);

        const int total = leadIn + clickAt + clickTail;
        std::vector<float> input ((size_t) chunk), output ((size_t) chunk * 32);
        float* out[] = { output.data() };

        juce::int64 emitted = 0, peakAt = -1;
        float peak = 0.0f;
        for (int pos = 0; pos < total; pos += chunk)
        {
            if (keepGoing && ! keepGoing())
                return -1;
            std::fill (input.begin(), input.end(), 0.0f);
            const int click = leadIn + clickAt - pos;
            // The chunks tile the input, so just one contains the click: with a lead-in of 10000
            // it sits at 18192, index 784 of the chunk starting at 17408.
            if (click >= 0 && click < chunk)
                input[(size_t) click] = 1.0f;

            const float* in[] = { input.data() };
            probe.process (in, (size_t) chunk, false);

            // Drained after each chunk; `emitted` carries the count across retrievals, so `peakAt`
            // is an index into the whole output.
            for (int available = probe.available(); available > 0; available = probe.available())
            {
                const int got = (int) probe.retrieve (out, (size_t) juce::jmin (available, (int) output.size()));
                if (got <= 0)
                    break;
                for (int i = 0; i < got; ++i)
                    if (std::abs (output[(size_t) i]) > peak)
                    {
                        peak = std::abs (output[(size_t) i]);
                        peakAt = emitted + i;
                    }
                emitted += got;
            }
        }

        // The click lies `clickAt` frames after the first real input frame, which stretching
        // scales: at ratio 2 a peak at 40000 gives 40000 - 16384 = 23616.
        const auto delay = peakAt - std::llround (clickAt * timeRatio);
        // With no clear peak, the reported delay is extended by the stretched length of the
        // silence beyond the preferred pad.
        if (peak < 0.05f || delay < 0)
            return (int) (probe.getStartDelay() + std::llround ((leadIn - (int) probe.getPreferredStartPad()) * timeRatio));

        return (int) delay;
    }
}
