#pragma once

#include "document/EditList.h"
#include "document/Progress.h"
#include "document/WorkspaceWriter.h"

namespace varn
{
    /** A short-time Fourier phase vocoder: changes the duration by re-spacing analysis frames
        and, for a pitch shift, resynthesises each bin with an oscillator at the shifted
        frequency. Its window may be longer than its FFT frame, in which case frames are
        folded into the FFT with sinc-weighted windows. A class of static functions. */
    class PhaseVocoder
    {
    public:
        struct Settings
        {
            double lengthRatio = 1.0;    // output length / input length; 0.05..20 where used
            double pitchSemitones = 0.0;
            int windowSize = 8192;       // analysis and synthesis window, in samples
            int fftSize = 1024;          // rounded up to a power of two in 256..16384
        };

        static juce::int64 getOutputLength (juce::int64 inputLength, const Settings& settings);

        /** Writes exactly the output length at the source's rate and channel count. False with
            an error text on failure, false with an empty one on cancel. */
        static bool render (const EditList& source, const Settings& settings, WorkspaceWriter& writer,
                            const ProgressCallback& progress, juce::String& error);
    };
}
