/*
 * Connects an editor to the application's commands and runs script steps against its document. A
 * command id resolves either to a row of the command table or to a position in the process
 * registry, and table handlers get a CommandContext built at the moment of the call. A script runs
 * on a worker copy; the outcome of each finished step is recorded, then replayed in order on the
 * real document. The processing flag refuses a second run meanwhile, and a history mark taken at
 * the start discards the results if the document was edited during the run.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "audio/Transport.h"
#include "document/Snap.h"
#include "editor/ScriptEnvironment.h"
#include "plugins/InsertChain.h"
#include "plugins/InsertPlan.h"
#include "plugins/PluginHost.h"
#include "script/Script.h"
#include "script/ScriptRunner.h"
#include "ui/dialogs/Alerts.h"
#include "ui/dialogs/ProgressRunner.h"
#include "ui/dialogs/TimeForms.h"

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        // The upper bound is exclusive. An id in this range minus firstProcess is an index into
        // the process registry, which callers still have to check against the registry's size.
        bool isFirstProcess (int id)    { return id >= CommandIds::firstProcess && id < 0x30000; }
    }

    //==============================================================================
    juce::ApplicationCommandTarget* DocumentEditor::getNextCommandTarget()
    {
        // Commands this editor doesn't take are passed on to the application object.
        return juce::JUCEApplication::getInstance();
    }

    void DocumentEditor::getAllCommands (juce::Array<juce::CommandID>& commands)
    {
        commands.addArray (getDocumentCommands());
        // Ids follow registry order, so the third description gets firstProcess + 2.
        // getCommandInfo and perform subtract the same base to get the index back.
        const auto count = (int) context.processRegistry.getDescriptions().size();
        for (int n = 0; n < count; ++n)
            commands.add (CommandIds::firstProcess + n);
    }

    // Gathers what the table's callbacks need to decide on names, enabling and actions. It is a
    // snapshot: the length, rate and loop come from the one state taken first, so they agree with
    // each other, but it goes stale with the next edit and shouldn't be kept.
    DocumentEditor::CommandContext DocumentEditor::makeCommandContext() const
    {
        CommandContext c;
        c.state = document->getState();
        c.selection = document->getSelection();
        c.length = c.state->audio.getLength();
        c.rate = c.state->audio.getSampleRate();
        c.free = ! processing;
        c.emptySelection = c.selection.isEmpty();
        // This and withSelection already include the free test, so a row that checks either is
        // disabled during a run. hasLoop, clipboardAudio and hasTracks don't include it.
        c.withAudio = c.free && c.length != 0;
        c.withSelection = c.free && ! c.emptySelection;
        c.hasLoop = c.state->markers.loop.has_value();
        c.clipboardAudio = context.clipboard.audio.getLength() != 0;
        c.hasTracks = ! c.state->tracks.empty();
        c.mainTargeted = document->isTrackTargeted (0);
        c.tool = context.options.tool;
        return c;
    }

    void DocumentEditor::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
    {
        if (isFirstProcess (id))
        {
            const auto& descriptions = context.processRegistry.getDescriptions();
            const auto n = (size_t) (id - CommandIds::firstProcess);
            // An id can lie in the process range with no process behind it; info is then left
            // untouched.
            if (n >= descriptions.size())
                return;
            info.setInfo (TRANS (descriptions[n].title), descriptions[n].title, "DSP", 0);
            info.setActive (! processing && document->getState()->audio.getLength() != 0);
            return;
        }

        const auto* row = findCommandRow (id);
        if (row == nullptr)
            return;
        // The shared entry is filled in first so that the row's name callback can adjust it to the
        // current context. The active flag is set last and overrides whatever the two before it
        // chose.
        getVarnCommandInfo (id, info);
        const auto c = makeCommandContext();
        if (row->name != nullptr)
            row->name (*this, c, info);
        // A row with no handler is always disabled. One with a handler but no condition of its own
        // is enabled whenever nothing is processing.
        info.setActive (row->perform != nullptr && (row->enabledWhen != nullptr ? row->enabledWhen (*this, c) : c.free));
    }

    //==============================================================================
    bool DocumentEditor::perform (const InvocationInfo& invocation)
    {
        const auto id = invocation.commandID;
        if (isFirstProcess (id))
        {
            if (id - CommandIds::firstProcess >= (int) context.processRegistry.getDescriptions().size())
                return false;
            runProcess (id - CommandIds::firstProcess);
            return true;
        }
        const auto* row = findCommandRow (id);
        if (row == nullptr)
            return false;
        // A known row without a handler still returns true, so the command counts as dealt with;
        // only an unknown id returns false.
        if (row->perform != nullptr)
            row->perform (*this, makeCommandContext());
        return true;
    }

    //==============================================================================
    void DocumentEditor::setSelectionDialog (int field)
    {
        const auto& audio = document->getState()->audio;
        askForSelection (context, audio.getSampleRate(), audio.getLength(), document->getSelection(),
                         [weak = juce::Component::SafePointer<DocumentEditor> (this)] (Range range)
                         {
                             // The dialog's answer can arrive after the editor is gone; the safe
                             // pointer is null by then.
                             if (weak == nullptr)
                                 return;
                             weak->document->setSelection (range);
                             // A bare cursor position has no width to show, so it is widened by
                             // one sample for the view: an empty range at 5000 is shown as 5000 to
                             // 5001. The selection itself stays empty.
                             weak->timeline.showRange (range.isEmpty() ? Range (range.getStart(), range.getStart() + 1) : range);
                         },
                         (SelectionField) field);
    }

    void DocumentEditor::nudgeLoop (bool forward, bool toZeroCrossing)
    {
        const auto state = document->getState();
        if (! state->markers.loop)
            return;
        // Works on a copy of the loop so that everything but its range is kept. When the nudge
        // yields no range, the document isn't touched.
        auto loop = *state->markers.loop;
        if (const auto range = Snap::nudge (state->audio, loop.range, forward, toZeroCrossing))
        {
            loop.range = *range;
            document->setLoop (loop, forward ? TRANS ("Nudge Loop Forward") : TRANS ("Nudge Loop Backward"));
        }
    }

    // Returns true when it has refused and shown the alert, so the caller must stop. An empty
    // channel set means no restriction to some channels and lets the action go ahead.
    bool DocumentEditor::refuseOnSomeChannels (const juce::String& actionName)
    {
        if (document->getSelectedChannels().empty())
            return false;
        // The wording depends on the channel count of the track the channels belong to; the main
        // audio stands in when that track has no audio.
        const auto* focused = document->getTrackAudio (document->getChannelSource());
        const auto channels = focused != nullptr ? focused->getNumChannels() : document->getState()->audio.getNumChannels();
        showError (TRANS ("Unable to {0}").replace ("{0}", actionName),
                   channels == 2 ? TRANS ("This can't be done to just one side of a stereo document. Make a stereo selection and try again.")
                                 : TRANS ("This can't be done to just some of a document's channels. Select all of them and try again."));
        return true;
    }

    //==============================================================================
    void DocumentEditor::runLine (const juce::String& line)
    {
        juce::String error;
        // A typed line becomes a script of one step, so it gets the same worker, replay and edit
        // check as a longer one.
        if (auto step = Script::parseLine (line, context.processRegistry, error))
            runScript ({ *step });
        else
            showError (TRANS ("Unable to Run"), error);
    }

    // Builds the document that script steps run on. The outer shared pointer is held by both the
    // job and its completion, while the inner unique pointer lets a step replace the document or
    // reset it to null, which runScript takes as closed. The state is copied into a new object,
    // leaving the editor's own untouched.
    std::shared_ptr<std::unique_ptr<Document>> DocumentEditor::makeWorker() const
    {
        auto worker = std::make_shared<std::unique_ptr<Document>> (std::make_unique<Document> (DocumentState (*document->getState())));
        auto& copy = **worker;
        copy.blendSettings = document->blendSettings;
        copy.setFile (document->getFile());
        copy.fileSettings = document->fileSettings;
        copy.setProjectFile (document->getProjectFile());
        copy.setSelectedTracks (document->getSelectedTracks());
        const auto& channels = document->getSelectedChannels();
        copy.setSelectedChannels (channels, channels.empty() ? 0 : document->getChannelSource());
        copy.setSelection (document->getSelection());
        for (auto& [id, controls] : document->getMixer()->snapshot())
            copy.getMixer()->set (id, controls);
        // The worker gets the inserts as a plan and no live chain: plug-ins are made only
        // when a step needs them, and the document's own keep playing.
        const auto chain = InsertChain::existingOf (*document);
        copy.insertPlan = std::make_shared<const InsertPlan> (chain != nullptr ? InsertPlan::of (*chain, {}) : InsertPlan());
        copy.insertPlanLoaded = false;
        return worker;
    }

    // Replays one recorded step on the real document. Inserts, targeting and mixer are brought in
    // line first, and the audio state or bare selection goes in last. The inserts are compared
    // with the live chain as it is now, so earlier steps of the same replay are taken into
    // account.
    void DocumentEditor::putStep (const juce::String& line, const std::shared_ptr<const DocumentState>& state, Range selection,
                                  const std::set<int>& tracks, const std::set<int>& channels,
                                  const std::map<int, TrackControls>& mixer, const std::shared_ptr<const InsertPlan>& inserts,
                                  bool changed)
    {
        if (inserts != nullptr && context.pluginHost != nullptr)
        {
            const auto existing = InsertChain::existingOf (*document);
            const auto current = existing != nullptr ? InsertPlan::of (*existing, {}) : InsertPlan();
            // A document without a chain gets one only when the step put a plug-in in.
            auto chain = existing != nullptr || *inserts == current ? existing : InsertChain::of (*document);
            if (chain != nullptr)
            {
                juce::String error;
                // A plug-in that fails to load is reported, but the rest of the step is still
                // applied.
                inserts->applyTo (*chain, current, *context.pluginHost, document->getState()->audio.getSampleRate(), error);
                if (error.isNotEmpty())
                    showError (TRANS ("A Plug-In Didn't Load"), error);
            }
        }
        // With channels selected, tracks holds just the track they belong to: channel 1 of track 2
        // arrives as channels {1} and tracks {2}. Without channels, the track selection is set
        // only if it differs or a channel selection has to be cleared.
        if (! channels.empty())
            document->setSelectedChannels (channels, tracks.empty() ? 0 : *tracks.begin());
        else if (! (tracks == document->getSelectedTracks() && document->getSelectedChannels().empty()))
            document->setSelectedTracks (tracks);
        for (auto& [id, controls] : mixer)
            document->getMixer()->set (id, controls);
        // A worker's state is never the document's own, so whether the step changed anything
        // is recorded when it ran: a step that changed nothing only selects.
        if (! changed || state == nullptr)
        {
            document->setSelection (selection);
            return;
        }
        // Must be a named local, so that it is still alive during the perform call below.
        const Document::ScopedScriptLine scoped (*document, line);
        // The recorded state is shared and const, so the document gets its own copy. The script
        // line serves as the name of the edit.
        document->perform (line, DocumentState (*state), selection);
    }

    // Both numbers are compared because moving back through the history can change the position
    // while the size stays the same.
    std::pair<juce::int64, int> DocumentEditor::getEditMark() const
    {
        return { (juce::int64) document->getHistory().size(), document->getHistoryPosition() };
    }

    // Runs steps on a worker and replays them when it is done. An empty script, or a call while
    // another run is in progress, is ignored without a message.
    void DocumentEditor::runScript (std::vector<ScriptStep> steps, bool fromAssistant)
    {
        if (steps.empty() || processing)
            return;
        // The script is split at its first "open". With A, B, open, C, this call runs A and B; the
        // completion then calls runScript again with open, C, where open comes first and C is
        // handed on with the file.
        const auto open = std::find_if (steps.begin(), steps.end(), [] (const ScriptStep& s) { return s.action == "open"; });
        if (open == steps.begin())
        {
            auto text = open->params["file"].toString();
            // Only a "~" alone or before "/" means the home folder.
            if (text == "~" || text.startsWith ("~/"))
                text = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + text.substring (1);
            // The absolute path test comes first because juce::File expects a full path and
            // asserts on a relative one.
            const bool exists = juce::File::isAbsolutePath (text) && juce::File (text).existsAsFile();
            if (exists)
            {
                if (onOpenWithSteps != nullptr)
                    onOpenWithSteps (juce::File (text), std::vector<ScriptStep> (steps.begin() + 1, steps.end()));
            }
            else
                inspector.setAskResult (open->toText() + "\n" + TRANS ("There's no file {0}.").replace ("{0}", text.quoted()));
            return;
        }
        // The tail has to be copied before the erase, which destroys those steps. Without an
        // "open" the iterator is the end, so rest is empty and nothing is erased.
        auto rest = std::make_shared<std::vector<ScriptStep>> (open, steps.end());
        steps.erase (open, steps.end());

        if (auto* transport = context.transport.get())
            transport->stop();
        // Taken before the copy is made, so an edit made at any time during the run shows up as a
        // different mark.
        const auto mark = getEditMark();
        auto worker = makeWorker();
        struct Done
        {
            juce::String line;
            std::shared_ptr<const DocumentState> state;
            Range selection;
            bool saved = false;
            bool changed = false;
            std::set<int> tracks, channels;
            std::map<int, TrackControls> mixer;
            std::shared_ptr<const InsertPlan> inserts;
        };
        // Carries results from the job to its completion. Message is text for the inspector, while
        // failure stays empty when a step was merely stopped, which keeps the alert from
        // appearing.
        struct Shared
        {
            std::vector<Done> done;
            juce::String message;
            bool closed = false;
            juce::String failure;   // the runner's own message, for runs outside the assistant
        };
        auto shared = std::make_shared<Shared>();
        // Steps cut and paste on a copy of the clipboard; it replaces the real one only if the
        // results are applied.
        auto clipboard = std::make_shared<Clip> (context.clipboard);
        // The assistant's runs touch no files: their runner has no audio-file services.
        auto runner = fromAssistant ? ScriptRunner (makeAssistantEnvironment (context, *clipboard)) : makeScriptRunner (context, *clipboard);

        // Set before the status update, so that the refreshed commands already see the editor as
        // busy.
        processing = true;
        commandStatusChanged();
        const auto title = steps.size() == 1 ? steps.front().toText() : TRANS ("Running Script");
        runWithStatus (
            title,
            [worker, steps, shared, runner] (const std::function<bool (double)>& progress, const std::function<void (const juce::String&)>& status)
            {
                const auto n = (double) steps.size();
                for (size_t i = 0; i < steps.size(); ++i)
                {
                    const auto line = steps[i].toText();
                    if (status != nullptr)
                        status (line);
                    // Each step gets an equal share of the bar: with four steps, the third starts
                    // at 0.5 and covers 0.25.
                    const auto slice = progressSlice (progress, (double) i / n, 1.0 / n);
                    // Holding this pointer keeps the old state alive, so a new state can't turn up
                    // at the same address and pass for unchanged in the comparison below.
                    const auto before = *worker != nullptr ? (*worker)->getState() : nullptr;
                    juce::String error;
                    // A failing step ends the run but isn't recorded. Those finished before it
                    // stay in done and are still applied.
                    if (! runner.run (*worker, steps[i], slice, error))
                    {
                        shared->message = line + "\n" + (error.isNotEmpty() ? error : TRANS ("Stopped."));
                        shared->failure = error;
                        break;
                    }
                    // The step closed the document, so there is nothing to record and the steps
                    // after it are not run.
                    if (*worker == nullptr)
                    {
                        shared->closed = true;
                        break;
                    }
                    auto& doc = **worker;
                    Done d;
                    d.line = line;
                    d.state = doc.getState();
                    d.changed = d.state != before;
                    d.selection = doc.getSelection();
                    d.saved = steps[i].action == "save" || steps[i].action == "save as" || steps[i].action == "save as project";
                    d.channels = doc.getSelectedChannels();
                    // For a channel selection, the set is reduced to the source track, the form
                    // putStep expects.
                    d.tracks = d.channels.empty() ? doc.getSelectedTracks() : std::set<int> { doc.getChannelSource() };
                    d.mixer = doc.getMixer()->snapshot();
                    d.inserts = ScriptRunner::getInsertPlan (doc);
                    shared->done.push_back (std::move (d));
                }
                // True even after a failed step: the outcome travels in shared, and the completion
                // ignores its own argument.
                return true;
            },
            [weak = juce::Component::SafePointer<DocumentEditor> (this), worker, shared, clipboard, mark, rest, fromAssistant] (bool)
            {
                if (weak == nullptr)
                    return;
                auto& editor = *weak;
                // Has to be cleared before the end of this function, where runScript would
                // otherwise refuse the remaining steps.
                editor.processing = false;
                // Replaying over a newer edit would overwrite it, so the results, the clipboard
                // and the remaining steps are all dropped.
                if (editor.getEditMark() != mark)
                {
                    editor.inspector.setAskResult (TRANS ("The document was edited while the script ran, so nothing was done."));
                    editor.commandStatusChanged();
                    return;
                }
                juce::StringArray lines;
                for (auto& d : shared->done)
                {
                    editor.putStep (d.line, d.state, d.selection, d.tracks, d.channels, d.mixer, d.inserts, d.changed);
                    lines.add (d.line);
                }
                auto& doc = *editor.document;
                if (*worker != nullptr)
                {
                    auto& w = **worker;
                    // A step may have saved under another name; the document then takes over the
                    // new file along with its settings.
                    if (w.getFile() != doc.getFile())
                    {
                        doc.fileSettings = w.fileSettings;
                        doc.setFile (w.getFile());
                    }
                    if (w.getProjectFile() != doc.getProjectFile())
                        doc.setProjectFile (w.getProjectFile());
                    // Only the last finished step counts. After "save" followed by a trim, the
                    // document holds a change that isn't on disk and must not be marked as saved.
                    // This comes after the replay, whose edits would otherwise follow the mark.
                    if (! shared->done.empty() && shared->done.back().saved)
                    {
                        doc.markAsSaved();
                        editor.context.addRecentFile (doc.getProjectFile() != juce::File() ? doc.getProjectFile() : doc.getFile());
                    }
                }
                editor.context.clipboard = *clipboard;
                if (shared->message.isNotEmpty())
                    lines.add (TRANS ("Not done: {0}").replace ("{0}", shared->message));
                // An assistant's failure appears only in the inspector text, without an alert.
                if (shared->failure.isNotEmpty() && ! fromAssistant)
                    showError (TRANS ("Unable to Run"), shared->failure);
                editor.inspector.setAskResult (lines.joinIntoString ("\n"));
                editor.commandStatusChanged();
                // Closing or continuing comes last, as the editor isn't used again after either.
                // The remaining steps run only if no step failed or was stopped.
                if (shared->closed)
                {
                    if (editor.onClose != nullptr)
                        editor.onClose();
                }
                else if (shared->message.isEmpty() && ! rest->empty())
                    editor.runScript (*rest, fromAssistant);
            });
    }
}
