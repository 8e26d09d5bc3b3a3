/*
 * Runs an audio process over chosen sources and channels in two stages: a render that reads a
 * snapshot and yields one edit list per source, then a commit that replaces that audio in the
 * document. applyProcess does both at once, processChange packs them as the make and apply of a
 * change, and bounceChange wraps such a change to bypass the inserts too. Range and targets are
 * fixed before the render, and the commit has to get the same ones for the results to fit.
 * createProcess, pluginProcess and processSteps build the process to run.
 */
#include "operations/ProcessOperation.h"

#include "document/Clip.h"
#include "document/Document.h"
#include "document/DocumentEdits.h"
#include "document/Localization.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "plugins/BounceProcess.h"
#include "plugins/InsertChain.h"
#include "plugins/PluginProcess.h"
#include "processing/ProcessChain.h"
#include "processing/ProcessRegistry.h"
#include "processing/RenderProcess.h"

namespace varn
{
    using int64 = juce::int64;

    ProcessTargets Operations::targetsOf (const Document& document)
    {
        ProcessTargets targets;
        // With all tracks targeted the list is just 0, the main audio, and not the track ids.
        targets.tracks = document.targetsAllTracks() ? std::vector<int> { 0 } : document.getContentTracks();
        targets.channels.assign (document.getSelectedChannels().begin(), document.getSelectedChannels().end());
        return targets;
    }

    juce::String Operations::titleOf (const ProcessInfo& info)
    {
        return info.title.trimCharactersAtEnd (".");
    }

    juce::String Operations::checkTargets (const AudioProcess& process, const ProcessTargets& targets)
    {
        // A process that changes the length would leave the chosen channels longer or shorter than
        // the rest, so it passes only with an empty list, the form that stands for every channel.
        if (targets.channels.empty() || ! process.getInfo().changesLength)
            return {};
        return tr ("{0} changes the length of the audio, so it has to process every channel. Click a selected channel's header to select all of them.",
                   tr (titleOf (process.getInfo())));
    }

    // Renders the targets one after another with the same process object. The first failure drops
    // the results already made, so a caller gets either a complete map or none.
    std::optional<std::map<int, EditList>> Operations::renderOverTargets (AudioProcess& process, const juce::NamedValueSet& values,
                                                                          const DocumentState& snapshot, juce::Range<int64> range,
                                                                          const ProcessTargets& targets, ScratchSpace& scratch,
                                                                          const ProgressCallback& progress, juce::String& error)
    {
        std::map<int, EditList> results;
        const auto n = targets.tracks.size();
        for (size_t i = 0; i < n; ++i)
        {
            const auto id = targets.tracks[i];
            const auto* track = id == 0 ? nullptr : snapshot.findTrack (id);
            // A track deleted since the targets were chosen is skipped, not an error. If all are
            // gone the map comes back empty, which is different from no map at all.
            if (id != 0 && track == nullptr)
                continue;
            // A copy, since the extraction below may replace it while the snapshot has to stay as
            // it is.
            EditList source = id == 0 ? snapshot.audio : track->audio;
            auto targetRange = range;
            if (! targets.channels.empty())
            {
                auto extracted = extractChannels (source, range, targets.channels, scratch, {});
                if (! extracted)
                {
                    error = tr ("Varn couldn't write to the scratch disk.");
                    return {};
                }
                source = *extracted;
                // The extracted audio holds just the range and starts at 0, so the range moves
                // with it: 1000 to 1500 in the source becomes 0 to 500 here.
                targetRange = { 0, std::max<int64> (range.getLength(), 0) };
            }
            // Each target gets an equal share of the progress: with four targets, the third (i =
            // 2) starts at 0.5 and covers 0.25.
            auto rendered = renderProcess (process, values, source, targetRange, scratch,
                                           progressSlice (progress, (double) i / (double) n, 1.0 / (double) n), error);
            if (! rendered)
                return {};
            // emplace doesn't replace, so an id listed twice keeps its first result.
            results.emplace (id, std::move (*rendered));
        }
        return results;
    }

    bool Operations::commitProcess (Document& document, const AudioProcess& process, const juce::NamedValueSet& values,
                                    juce::Range<int64> range,
                                    const std::map<int, EditList>& results, const ProcessTargets& targets,
                                    const juce::String& scriptLine, juce::String& error)
    {
        // A named local, so it lives until the return and spans the edit below; a temporary would
        // be gone before replaceTrackAudio runs.
        const Document::ScopedScriptLine line (document, scriptLine);
        // Nothing was rendered, so no undo step is made, and error is left as the caller had it.
        if (results.empty())
            return false;
        return document.replaceTrackAudio (range, results, tr (titleOf (process.getInfo())), targets.channels, error,
                                           process.getSeams());
    }

    // make and apply both hold the shared process, which keeps it alive from the render to the
    // commit. scratch is only referenced and has to outlive the change.
    Change Operations::processChange (std::shared_ptr<AudioProcess> process, const juce::NamedValueSet& values,
                                      juce::Range<int64> range, const ProcessTargets& targets, ScratchSpace& scratch,
                                      const juce::String& scriptLine)
    {
        Change change;
        change.name = titleOf (process->getInfo());
        change.scriptLine = scriptLine;
        change.make = [process, values, range, targets, &scratch, scriptLine] (const DocumentState& snapshot,
                                                                               const ProgressCallback& progress,
                                                                               juce::String& error) -> std::optional<MadeChange>
        {
            auto rendered = renderOverTargets (*process, values, snapshot, range, targets, scratch, progress, error);
            if (! rendered)
                return {};
            MadeChange made;
            // With no results apply stays unset, which is how a change says there is nothing to
            // commit. The step name handed to apply goes unused, because commitProcess takes the
            // name from the process's title.
            if (! rendered->empty())
                made.apply = [process, values, range, targets, scriptLine, results = std::move (*rendered)]
                             (Document& document, const juce::String&, juce::String& failure)
                {
                    return commitProcess (document, *process, values, range, results, targets, scriptLine, failure);
                };
            return made;
        };
        return change;
    }

    std::shared_ptr<AudioProcess> Operations::processSteps (const ProcessRegistry& registry, std::vector<ProcessStep> steps,
                                                            ScratchSpace& scratch, const juce::String& name)
    {
        return std::make_shared<ProcessChain> (registry, std::move (steps), scratch, name);
    }

    // Selection, automation and targets are read here, when the change is built, while the audio
    // comes from the snapshot that make is given later. The automation is passed with the start of
    // the selection, or 0 without one.
    std::optional<Change> Operations::bounceChange (Document& document, bool compensateLatency, ScratchSpace& scratch)
    {
        auto chain = InsertChain::existingOf (document);
        if (chain == nullptr)
            return {};
        const auto state = document.getState();
        const auto selection = document.getSelection();
        // Key 0 is the main audio, the source the inserts are rendered into. Without an entry a
        // default TrackAutomation stands in.
        const auto found = state->automation.bySource.find (0);
        auto automation = found != state->automation.bySource.end() ? found->second : TrackAutomation();
        // The process refers to the chain, so the process holds it for as long as the render needs it.
        std::shared_ptr<AudioProcess> process (new BounceProcess (*chain, compensateLatency, std::move (automation),
                                                                  selection.isEmpty() ? 0 : selection.getStart()),
                                               [chain] (AudioProcess* p) { delete p; });
        auto change = processChange (process, {}, document.getSelectionOrAll(), targetsOf (document), scratch, {});
        // The capture moves the old make out before the assignment puts the wrapper in its place,
        // so the wrapper calls the plain render and not itself.
        change.make = [make = std::move (change.make)] (const DocumentState& snapshot, const ProgressCallback& progress,
                                                        juce::String& error) -> std::optional<MadeChange>
        {
            auto made = make (snapshot, progress, error);
            // A failed render, or one with nothing to commit, passes through unchanged. Wrapping
            // an unset apply would make it look set, and calling it would throw.
            if (made && made->apply != nullptr)
                made->apply = [apply = std::move (made->apply)] (Document& doc, const juce::String& name, juce::String& failure)
                {
                    // The bypass joins the last edit, so it may follow only a commit that
                    // succeeded; after a failed one the last edit would be some earlier step.
                    if (! apply (doc, name, failure))
                        return false;
                    doc.setBypassAllWithLastEdit (true);
                    return true;
                };
            return made;
        };
        return change;
    }

    bool Operations::applyProcess (Document& document, AudioProcess& process, const juce::NamedValueSet& values,
                                   std::optional<ProcessTargets> targets, ScratchSpace& scratch, const juce::String& scriptLine,
                                   const ProgressCallback& progress, juce::String& error)
    {
        // Some failures below return without writing a reason, so an old message is cleared first
        // and can't be taken for theirs.
        error.clear();
        if (! targets)
            targets = targetsOf (document);
        // Checked before rendering, so a refused run costs no render and leaves the document
        // alone.
        if (error = checkTargets (process, *targets); error.isNotEmpty())
            return false;
        // Read once and used for both render and commit, so the two can't disagree about where the
        // audio belongs.
        const auto range = document.getSelectionOrAll();
        const auto results = renderOverTargets (process, values, *document.getState(), range, *targets, scratch, progress, error);
        // Both no results (a failure) and an empty map (no target left) end as false; the second
        // is caught in commitProcess.
        return results && commitProcess (document, process, values, range, *results, *targets, scriptLine, error);
    }

    //==============================================================================
    juce::String Operations::pluginFor (const juce::String& processId)
    {
        // An id listed here takes the plug-in route in createProcess and never reaches
        // registry.create. The match is exact, and any other id gives an empty string.
        if (processId == "EQUA")
            return "Brimtone-6";
        if (processId == "COMP")
            return "Kelvane-1";
        return {};
    }

    std::shared_ptr<AudioProcess> Operations::pluginProcess (std::unique_ptr<juce::AudioPluginInstance> plugin,
                                                             const Document& document, const PluginHost* host)
    {
        // Null in gives null out, so createProcess can pass on what BuiltInPlugin::create returns
        // without a test of its own.
        if (plugin == nullptr)
            return {};
        auto process = std::make_shared<PluginProcess> (std::move (plugin), host);
        // The speakers are read once, here; targeting other channels afterwards doesn't reach a
        // process already made.
        process->channelTypes = document.getTargetedSpeakers();
        return process;
    }

    std::shared_ptr<AudioProcess> Operations::createProcess (const ProcessRegistry& registry, const juce::String& id,
                                                             const Clip& clipboard, const Document& document, const PluginHost* host,
                                                             juce::String& errorTitle, juce::String& error)
    {
        const auto* info = registry.find (id);
        // An unknown id gives null with the title and error untouched, so a caller can't count on
        // a reason with every null.
        if (info == nullptr)
            return {};
        // Returns at once, so the clipboard and getProblem checks below don't apply to plug-ins.
        if (const auto plugin = pluginFor (id); plugin.isNotEmpty())
            return pluginProcess (BuiltInPlugin::create (plugin), document, host);

        std::shared_ptr<AudioProcess> process (registry.create (id));
        if (process == nullptr)
            return {};

        if (auto* impulse = dynamic_cast<ImpulseProcess*> (process.get()))
        {
            // Clipboard audio is used whenever there is some, even by a process that could do
            // without. An empty clipboard is refused only if the process still says it needs an
            // impulse.
            if (clipboard.audio.getLength() != 0)
                impulse->setImpulse (clipboard.audio);
            else if (impulse->needsImpulse())
            {
                errorTitle = tr ("Nothing on the Clipboard");
                error = tr ("Convolve plays the selection through what's on the clipboard: copy an impulse response (or any sound) first.");
                return {};
            }
        }

        // Asked after the impulse is set, so the answer concerns the process as it will run,
        // against the document's current main audio.
        if (const auto problem = process->getProblem (document.getState()->audio); problem.isNotEmpty())
        {
            errorTitle = tr ("Unable to Use {0}", tr (titleOf (*info)));
            error = problem;
            return {};
        }
        return process;
    }
}
