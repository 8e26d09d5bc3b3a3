#pragma once

#include <rubberband/RubberBandStretcher.h>

#include <functional>

namespace varn
{
    /** How the time-stretch engine and the stretching playback source set up Rubber Band's
        real-time stretcher so that its output lines up with its input.

        The stretcher wants silence in front of the input and gives a delay back at the start
        of its output. The delay it reports is off by up to thousands of frames for upward
        pitch shifts (and its lead-in can be too short for them), so the delay is measured:
        a click goes through a mono stretcher of the same setup behind the same lead-in. */
    class StretcherAlignment
    {
    public:
        using Options = RubberBand::RubberBandStretcher::Options;

        /** Real-time R3 options; `pitchVaries` picks the pitch method whose timing holds
            while the pitch moves (it costs about twice the time of the default). */
        static Options getOptions (bool keepFormants, bool pitchVaries);

        /** Silent frames to feed before the first input frame. */
        static int getLeadIn (const RubberBand::RubberBandStretcher& stretcher);

        /** Output frames that precede the output of the first input frame, after a lead-in
            of `leadIn` silent frames; the reported delay when nothing could be measured. Asks
            `keepGoing` (when given) after every chunk, and gives -1 once it says no. */
        static int measureStartDelay (double sampleRate, Options options, double timeRatio,
                                      double pitchScale, int leadIn,
                                      const std::function<bool()>& keepGoing = nullptr);
    };
}
