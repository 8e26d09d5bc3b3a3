#pragma once

#include "document/DocumentState.h"
#include "operations/Change.h"
#include "document/Progress.h"
#include "processing/AudioProcess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace varn
{
    struct Clip;
    class Document;
    class PluginHost;
    class ProcessRegistry;
    class ScratchSpace;

    /** What a process run covers: sources in order (0 the main audio, else track ids) and
        the channels of the one source that owns them (empty: every channel). */
    struct ProcessTargets
    {
        std::vector<int> tracks;
        std::vector<int> channels;
    };

    /** Applying a process to a document: the same code for the editor, scripts, the batch and
        the assistant. The render reads only a snapshot, so it runs on any thread; the commit
        changes the document, on the one thread that owns it (the message thread for an open
        document, a runner's thread for its private copy). */
    namespace Operations
    {
        /** The sources and channels the document's choice targets: every track when all are
            chosen, else the chosen ones, with the selected channels. */
        ProcessTargets targetsOf (const Document& document);

        /** The process's title without its dots ("Normalize..." gives "Normalize"): the
            name of its undo step. */
        juce::String titleOf (const ProcessInfo& info);

        /** Why the process cannot run on these targets, or empty. */
        juce::String checkTargets (const AudioProcess& process, const ProcessTargets& targets);

        /** The process rendered over range of each target in the snapshot (the targeted
            channels extracted first), keyed by source; a target that no longer exists is
            left out. None on failure with the reason in error (empty on a cancel). */
        std::optional<std::map<int, EditList>> renderOverTargets (AudioProcess& process, const juce::NamedValueSet& values,
                                                                  const DocumentState& snapshot, juce::Range<juce::int64> range,
                                                                  const ProcessTargets& targets, ScratchSpace& scratch,
                                                                  const ProgressCallback& progress, juce::String& error);

        /** Puts the rendered results in place as one undo step named after the process and
            carrying the script line, its seams as the process asks. False with the reason
            (possibly empty) when nothing changed. */
        bool commitProcess (Document& document, const AudioProcess& process, const juce::NamedValueSet& values,
                            juce::Range<juce::int64> range,
                            const std::map<int, EditList>& results, const ProcessTargets& targets,
                            const juce::String& scriptLine, juce::String& error);

        /** Renders and commits at once over the selection (or everything) and the targets
            (the document's choice by default), on the thread that owns the document. */
        bool applyProcess (Document& document, AudioProcess& process, const juce::NamedValueSet& values,
                           std::optional<ProcessTargets> targets, ScratchSpace& scratch, const juce::String& scriptLine,
                           const ProgressCallback& progress, juce::String& error);

        /** The process over the range and targets as a change: rendered from the snapshot,
            committed as commitProcess does. */
        Change processChange (std::shared_ptr<AudioProcess> process, const juce::NamedValueSet& values,
                              juce::Range<juce::int64> range, const ProcessTargets& targets, ScratchSpace& scratch,
                              const juce::String& scriptLine);

        /** The steps run one after another as one process named `name`; the registry and the
            scratch space outlive it. */
        std::shared_ptr<AudioProcess> processSteps (const ProcessRegistry& registry, std::vector<ProcessStep> steps,
                                                    ScratchSpace& scratch, const juce::String& name);

        /** The document's inserts rendered into the main audio over the selection (or all)
            and bypassed within the same step, so Undo brings them back. None while the
            document has no chain. */
        std::optional<Change> bounceChange (Document& document, bool compensateLatency, ScratchSpace& scratch);

        //==============================================================================
        /** The built-in plug-in that stands for a registry process (the EQ and the
            compressor), or empty. */
        juce::String pluginFor (const juce::String& processId);

        /** The registry's process by id, ready to render: the built-in plug-in of pluginFor
            with its default settings, an impulse process fed from the clipboard. Null when
            it cannot run on this audio, with the reason and its title. */
        std::shared_ptr<AudioProcess> createProcess (const ProcessRegistry& registry, const juce::String& id,
                                                     const Clip& clipboard, const Document& document, const PluginHost* host,
                                                     juce::String& errorTitle, juce::String& error);

        /** The plug-in as a process over the document's targeted speakers. */
        std::shared_ptr<AudioProcess> pluginProcess (std::unique_ptr<juce::AudioPluginInstance> plugin, const Document& document,
                                                     const PluginHost* host);
    }
}
