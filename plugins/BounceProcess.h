#pragma once

#include "document/AutomationSet.h"
#include "processing/AudioProcess.h"

namespace varn
{
    class InsertChain;

    /** The insert chain applied to audio as a process ("BNCE"): renders the edit list through
        the chain with the chain's own render. Made for one operation; it keeps its own copy of
        the automation, so later edits do not reach a render in progress. Not in the registry. */
    class BounceProcess final : public AudioProcess
    {
    public:
        /** The chain is not owned and must outlive the process. */
        BounceProcess (InsertChain& chain, bool compensateLatency, TrackAutomation automation, juce::int64 startPosition);

        const ProcessInfo& getInfo() const override;
        /** Ignores the parameters. */
        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;

    private:
        InsertChain& chain;
        bool compensateLatency;
        TrackAutomation automation;
        juce::int64 startPosition;
    };
}
