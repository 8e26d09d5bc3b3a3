#pragma once

#include "document/Progress.h"
#include "processing/ProcessRegistry.h"

#include <mutex>

namespace varn
{
    class ScratchSpace;

    /** Runs a list of process steps one after another as one process (id "CHAN"). Every step
        but the last renders into scratch audio, which the next step reads; the last writes
        into the caller's writer. The registry and the scratch space must outlive the chain.
    */
    class ProcessChain : public AudioProcess
    {
    public:
        /** Takes over the steps and fills in every parameter a step leaves out with its default. */
        ProcessChain (const ProcessRegistry& registry, std::vector<ProcessStep> steps,
                      ScratchSpace& scratch, const juce::String& name);

        const ProcessInfo& getInfo() const override { return info; }

        /** Runs the steps; params is not used, every step brings its own. */
        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;

        const std::vector<ProcessStep>& getSteps() const noexcept { return steps; }

        /** The steps' result notes of every render so far, each once. */
        juce::String getResultNote() const override;

    private:
        const ProcessRegistry& registry;
        std::vector<ProcessStep> steps;
        ScratchSpace& scratch;
        ProcessInfo info;
        mutable std::mutex notesLock;
        juce::StringArray notes;

        void keepNote (const AudioProcess& process);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessChain)
    };
}
