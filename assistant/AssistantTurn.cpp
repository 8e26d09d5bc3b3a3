/*
 * Runs script steps on a worker copy of a document and then carries the results over to the
 * document itself. The constructor makes the copy and remembers the state it came from, runSteps
 * records a snapshot after each step that succeeds, and finish replays those snapshots in order,
 * provided the document is still as it was. Comparison lets the user switch between the sound
 * before and after such changes: begin comes before them, finish after them, then show. It relies
 * on the history for the document state and holds the mixer settings and replaced plug-ins itself.
 */
#include "assistant/AssistantTurn.h"

#include "document/Localization.h"
#include "operations/Change.h"
#include "plugins/InsertChain.h"
#include "plugins/InsertPlan.h"
#include "script/ScriptRunner.h"

namespace varn
{
    AssistantTurn::Step AssistantTurn::recordStep (Document& doc, const juce::String& line,
                                                   const std::shared_ptr<const DocumentState>& before, bool saved)
    {
        Step d;
        d.line = line;
        d.state = doc.getState();
        // This compares pointers, not contents: a step counts as a change when the document holds
        // another state object than before.
        d.changed = d.state != before;
        d.selection = doc.getSelection();
        d.saved = saved;
        d.channels = doc.getSelectedChannels();
        // With channels selected, the set holds just the track they belong to: channels of track 3
        // are stored as tracks {3}. putSteps unpacks it the same way.
        d.tracks = d.channels.empty() ? doc.getSelectedTracks() : std::set<int> { doc.getChannelSource() };
        d.mix = doc.getMixer()->snapshot();
        d.inserts = ScriptRunner::getInsertPlan (doc);
        return d;
    }

    // The state is copied into a new object, while the snapshot keeps the document's own pointer
    // for the later check.
    AssistantTurn::AssistantTurn (const Document& document)
        : worker (std::make_unique<Document> (DocumentState (*document.getState()))),
          snapshot (document.getState())
    {
        auto& copy = *worker;
        copy.blendSettings = document.blendSettings;
        copy.setFile (document.getFile());
        copy.fileSettings = document.fileSettings;
        copy.setProjectFile (document.getProjectFile());
        copy.setSelectedTracks (document.getSelectedTracks());
        const auto& channels = document.getSelectedChannels();
        // The source track matters only along with selected channels, so 0 is passed when there
        // are none.
        copy.setSelectedChannels (channels, channels.empty() ? 0 : document.getChannelSource());
        copy.setSelection (document.getSelection());
        for (auto& [id, controls] : document.getMixer()->snapshot())
            copy.getMixer()->set (id, controls);
        // The worker gets the inserts as a plan and no live chain: plug-ins are made only
        // when a step needs them, and the document's own keep playing.
        const auto chain = InsertChain::existingOf (document);
        // A document without a chain gives an empty plan rather than a null one.
        copy.insertPlan = std::make_shared<const InsertPlan> (chain != nullptr ? InsertPlan::of (*chain, {}) : InsertPlan());
        copy.insertPlanLoaded = false;
    }

    bool AssistantTurn::isUnchanged (const Document& document, juce::String& error) const
    {
        // The error receives the reason, which finish passes on as the refusal.
        return Operations::isStillSnapshot (document, snapshot, error);
    }

    void AssistantTurn::runSteps (const ScriptRunner& runner, const std::vector<ScriptStep>& toRun, const ProgressCallback& progress,
                                  const std::function<void (const juce::String&)>& status)
    {
        // The worker is this thread's while the steps run; the owner of the document only
        // looks at it again in finish().
        if (worker != nullptr)
            worker->takeOver();
        const auto n = (double) toRun.size();
        for (size_t i = 0; i < toRun.size(); ++i)
        {
            const auto line = toRun[i].toText();
            if (status != nullptr)
                status (line);
            // Each step gets an equal share of the progress: of four steps, the third starts at
            // 0.5 and covers 0.25.
            const auto slice = progressSlice (progress, (double) i / n, 1.0 / n);
            // Holding the old state also keeps it alive during the step, so a new state can't turn
            // up at the same address and pass for unchanged.
            const auto before = worker != nullptr ? worker->getState() : nullptr;
            juce::String error;
            if (! runner.run (worker, toRun[i], slice, error))
            {
                // An empty error means the step was stopped. The message then says so, while
                // failure stays empty, so the two cases can still be told apart. Steps recorded
                // earlier are kept, and finish still applies them.
                message = line + "\n" + (error.isNotEmpty() ? error : tr ("Stopped."));
                failure = error;
                return;
            }
            // A step can leave no worker behind. There is then nothing to take a snapshot of, so
            // this step isn't recorded and the run ends.
            if (worker == nullptr)
            {
                closed = true;
                return;
            }
            const auto& action = toRun[i].action;
            steps.push_back (recordStep (*worker, line, before, action == "save" || action == "save as" || action == "save as project"));
        }
    }

    // Replays recorded steps one by one, so each change is performed under its own script line.
    // Plug-in errors are collected and don't stop the replay.
    juce::StringArray AssistantTurn::putSteps (Document& document, const std::vector<Step>& done, const PluginHost* host)
    {
        juce::StringArray errors;
        for (const auto& d : done)
        {
            // Without a plan or a host the plug-ins are left alone, but the rest of the step is
            // still replayed.
            if (d.inserts != nullptr && host != nullptr)
            {
                // The chain is read again for each step, because the step before may have created
                // or altered it.
                const auto existing = InsertChain::existingOf (document);
                const auto current = existing != nullptr ? InsertPlan::of (*existing, {}) : InsertPlan();
                // A document without a chain gets one only when the step put a plug-in in.
                auto chain = existing != nullptr || *d.inserts == current ? existing : InsertChain::of (document);
                if (chain != nullptr)
                {
                    juce::String error;
                    d.inserts->applyTo (*chain, current, *host, document.getState()->audio.getSampleRate(), error);
                    if (error.isNotEmpty())
                        errors.add (error);
                }
            }
            // Here the first track is the channels' source, as recordStep packed it.
            if (! d.channels.empty())
                document.setSelectedChannels (d.channels, d.tracks.empty() ? 0 : *d.tracks.begin());
            else if (! (d.tracks == document.getSelectedTracks() && document.getSelectedChannels().empty()))
                document.setSelectedTracks (d.tracks);
            for (auto& [id, controls] : d.mix)
                document.getMixer()->set (id, controls);
            // A worker's state is never the document's own, so whether the step changed anything
            // is recorded when it ran: a step that changed nothing only selects.
            if (! d.changed || d.state == nullptr)
            {
                document.setSelection (d.selection);
                continue;
            }
            // The object must have a name so that it lives to the end of this pass and the line is
            // still set while perform runs.
            const Document::ScopedScriptLine scoped (document, d.line);
            // The recorded state is shared and constant, so the document gets a copy and the list
            // of steps stays intact.
            document.perform (d.line, DocumentState (*d.state), d.selection);
        }
        return errors;
    }

    AssistantTurn::Finished AssistantTurn::finish (Document& document, const PluginHost* host)
    {
        Finished result;
        // This check comes before anything is written, so a refusal leaves the document untouched.
        if (! isUnchanged (document, result.refusal))
            return result;
        result.applied = true;
        result.pluginErrors = putSteps (document, steps, host);
        for (const auto& d : steps)
            result.lines.add (d.line);
        if (worker != nullptr)
        {
            auto& w = *worker;
            // File and project paths aren't part of the recorded steps, so they are taken from the
            // worker once, at its final values.
            if (w.getFile() != document.getFile())
            {
                document.fileSettings = w.fileSettings;
                document.setFile (w.getFile());
            }
            if (w.getProjectFile() != document.getProjectFile())
                document.setProjectFile (w.getProjectFile());
            // Only a save as the last step counts: a gain followed by a save marks the document as
            // saved, a save followed by a gain doesn't. The mark must follow putSteps, so that it
            // applies to the final state.
            if (! steps.empty() && steps.back().saved)
            {
                document.markAsSaved();
                result.saved = true;
            }
        }
        // After a failure the result lists the steps that were done, then this note on the one
        // that wasn't.
        if (message.isNotEmpty())
            result.lines.add (tr ("Not done: {0}", message));
        return result;
    }

    // The last plan that isn't null wins, and null comes back when no step has one. The pointer is
    // borrowed from the step, so it's valid only while that plan is kept alive.
    const InsertPlan* AssistantTurn::lastInserts (const std::vector<Step>& done)
    {
        const InsertPlan* after = nullptr;
        for (const auto& step : done)
            if (step.inserts != nullptr)
                after = step.inserts.get();
        return after;
    }

    //==============================================================================
    std::unique_ptr<AssistantTurn::Comparison> AssistantTurn::Comparison::begin (Document& document, const InsertPlan* after)
    {
        // Call this before the steps are put in. It reads the current position and mixer as the
        // "before" side and takes out the plug-ins about to be replaced.
        auto record = std::make_unique<Comparison>();
        record->positionBefore = document.getHistoryPosition();
        record->mixerBefore = document.getMixer()->snapshot();
        const auto chain = InsertChain::existingOf (document);
        // With no plan to come or no chain in place there is no plug-in to keep, and the record
        // covers history and mixer alone.
        if (after == nullptr || chain == nullptr)
            return record;
        const auto now = InsertPlan::of (*chain, {});
        for (size_t slot = 0; slot < record->slotChanged.size(); ++slot)
        {
            const auto& a = now.slots[slot];
            const auto& b = after->slots[slot];
            // A slot differs when it is filled on one side only, or when the name, the changed
            // mark or the bypass isn't the same.
            const bool differs = a.has_value() != b.has_value()
                                 || (a && (a->name != b->name || a->changed != b->changed || a->bypassed != b->bypassed));
            if (! differs)
                continue;
            record->slotChanged[slot] = true;
            record->storedBypass[slot] = chain->isBypassed ((int) slot);
            // Swapping in nothing empties the slot and hands over the live plug-in, which is kept
            // here for switching back.
            record->storedPlugin[slot] = chain->swapPlugin ((int) slot, nullptr);
        }
        return record;
    }

    // Call this once the changes are in. The result says whether the two sides differ at all in
    // history position, mixer or plug-ins.
    bool AssistantTurn::Comparison::finish (Document& document)
    {
        positionAfter = document.getHistoryPosition();
        mixerAfter = document.getMixer()->snapshot();
        const bool slotsChanged = std::find (slotChanged.begin(), slotChanged.end(), true) != slotChanged.end();
        return positionBefore != positionAfter || mixerBefore != mixerAfter || slotsChanged;
    }

    bool AssistantTurn::Comparison::show (Document& document, bool before)
    {
        showingBefore = before;
        // The flag is up only during the jump through the history, and comes down whether or not
        // the jump succeeds.
        switching = true;
        const bool ok = document.goToHistoryPosition (before ? positionBefore : positionAfter);
        switching = false;
        // A failed jump returns before the mixer and the plug-ins are touched.
        if (! ok)
            return false;

        // The mixer and the plug-ins are not in the history: each side keeps its own. A track
        // only the other side has goes back to the defaults.
        auto& mixer = *document.getMixer();
        const auto& target = before ? mixerBefore : mixerAfter;
        const auto& other = before ? mixerAfter : mixerBefore;
        for (auto& [id, controls] : other)
            if (target.find (id) == target.end())
                mixer.set (id, TrackControls());
        for (auto& [id, controls] : target)
            mixer.set (id, controls);

        if (const auto chain = InsertChain::existingOf (document))
            for (size_t slot = 0; slot < slotChanged.size(); ++slot)
                if (slotChanged[slot])
                {
                    // Each call exchanges the live plug-in and bypass with the stored ones,
                    // whichever side is asked for. Calls must therefore alternate, beginning with
                    // "before", since the "after" plug-ins are live at first. The live bypass is
                    // read first, because the stored value then overwrites it.
                    const bool bypassed = chain->isBypassed ((int) slot);
                    storedPlugin[slot] = chain->swapPlugin ((int) slot, std::move (storedPlugin[slot]));
                    chain->setBypassed ((int) slot, storedBypass[slot]);
                    storedBypass[slot] = bypassed;
                }
        return true;
    }
}
