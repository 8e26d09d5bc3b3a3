#pragma once

#include "document/EditList.h"
#include "document/Progress.h"

#include <functional>
#include <vector>

namespace varn
{
    class WorkspaceWriter;

    /** The engine behind the perpetual looper: analyses the audio around a loop into harmonic
        partials and a residual, redesigns the partials so that the loop's end flows into its
        start, and writes the resynthesised audio with its noise. Static functions only; each
        render owns everything it uses and frees it on return.
    */
    class PerpetualLooper
    {
    public:
        struct Settings
        {
            float pitchLow = 100.0f;    // lowest fundamental searched, Hz (before clamping)
            float pitchHigh = 600.0f;   // highest fundamental searched, Hz
            float windowMs = 40.0f;     // analysis window, milliseconds
            float steadyPitch = 0.5f;   // 0..1, weight of the loop's constant frequency
            float steadyLevel = 0.5f;   // 0..1, weight of the constant level
            float release = 0.2f;       // seconds back to the unprocessed sound after the loop
            float noise = 1.0f;         // 0..1, gain of the residual inside the loop
            float fade = 0.5f;          // seconds over which the noise gain moves before the loop
            juce::int32 output = 0;     // 0 the loop, 1 harmonics only, 2 noise only
        };

        /** One measured harmonic: harmonic j + 1 of the step's fundamental. */
        struct Partial
        {
            float frequency = 0.0f; // Hz; 0 when the harmonic was not found
            float amplitude = 0.0f; // linear peak amplitude
            double phase = 0.0;     // radians at the step's centre sample
        };

        /** The analysis alone: the partials of the first channel at every step (step i centred
            on sample 512 * i) and the resynthesis of every analysed channel (at most two) from
            them. False on a cancel. */
        static bool analyse (const EditList& input, const Settings& settings,
                             std::vector<std::vector<Partial>>& steps, juce::AudioBuffer<float>& harmonic,
                             const ProgressCallback& progress = {});

        /** Samples the analysis needs before the loop start. */
        static juce::int64 getLeadIn (double sampleRate);

        /** Writes a result as long as the input whose loop range repeats without a seam.
            False with an error text when the input cannot be looped or the write fails;
            false with an empty text on a cancel. Nothing is written unless everything else
            succeeded. */
        static bool render (const EditList& input, juce::Range<juce::int64> loop, const Settings& settings,
                            WorkspaceWriter& writer, const ProgressCallback& progress,
                            juce::String& error);

        PerpetualLooper() = delete;
    };
}
