#pragma once

#include "document/Progress.h"
#include "processing/AudioProcess.h"
#include "processing/PerpetualLooper.h"

namespace varn
{
    /** PETL: rebuilds the audio around a loop so that it repeats without a seam. Created
        directly by its command for each use, with the loop range measured from the start of
        the audio it will process; it is not one of the registered processes. */
    class PerpetualLooperProcess : public AudioProcess
    {
    public:
        explicit PerpetualLooperProcess (juce::Range<juce::int64> loopRange) : loop (loopRange) {}

        const ProcessInfo& getInfo() const override;
        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;
        juce::String getProblem (const EditList& source) const override;

        /** The engine's settings from a parameter set; missing values take their defaults. */
        static PerpetualLooper::Settings getSettings (const juce::NamedValueSet& params);

    private:
        juce::Range<juce::int64> loop;
    };
}
