#pragma once

#include "document/EditList.h"
#include "document/Progress.h"
#include "document/WorkspaceWriter.h"

#include <functional>

namespace varn
{
    /** Changes the duration and pitch of an edit list offline, each constant or following a
        curve over the selection, optionally keeping the formants in place, and writes the
        result into a workspace writer. A class of static functions; nothing outlives a call. */
    class TimeStretch
    {
    public:
        struct Settings
        {
            double lengthRatio = 1.0;      // output length / input length, when no length curve
            double pitchSemitones = 0.0;   // pitch shift, when no pitch curve
            bool keepFormants = false;     // hold the spectral envelope while the pitch moves

            /** Length ratio over the input position (0..1); replaces lengthRatio when set.
                Clamped to 0.05..20 wherever it is used. */
            std::function<double (double)> lengthCurve;

            /** Pitch shift in semitones over the input position (0..1); replaces pitchSemitones. */
            std::function<double (double)> pitchCurve;
        };

        //==============================================================================
        static juce::int64 getOutputLength (juce::int64 inputLength, const Settings& settings);

        /** The shortest input accepted: a quarter of a second. */
        static juce::int64 getMinimumLength (double sampleRate);

        /** Renders the whole source into the writer, exactly getOutputLength frames at the
            source's rate and channel count. False with an error text on failure, false with
            an empty one on cancel. */
        static bool render (const EditList& source, const Settings& settings, WorkspaceWriter& writer,
                            const ProgressCallback& progress, juce::String& error);
    };
}
