/*
 * Connects the editor to the application's command system and runs scripts on its document. A
 * command id is either a row of the command table, whose own functions describe, enable and
 * perform it, or a number in the process block, whose distance from firstProcess is an index into
 * the process registry. The facts that table rows judge by are gathered afresh for each query and
 * each invocation. Scripts run as a job on an AssistantTurn, and the completion callback brings
 * the outcome back to the editor. The processing flag spans that whole time: it disables process
 * commands and rows without their own rule, and turns away a second script.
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
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProgressRunner.h"
#include "controls/dialogs/TimeForms.h"

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        // The upper bound is exclusive, so ids from 0x30000 up are looked up in the command table
        // instead.
        bool isFirstProcess (int id)    { return id >= CommandIds::firstProcess && id < 0x30000; }
    }

    //==============================================================================
    juce::ApplicationCommandTarget* DocumentEditor::getNextCommandTarget()
    {
        return juce::JUCEApplication::getInstance();
    }

    // Process ids are positions in the registry: with three descriptions, the ids firstProcess,
    // firstProcess + 1 and firstProcess + 2 are added. The list must therefore keep its order
    // between this call and a later getCommandInfo or perform.
    void DocumentEditor::getAllCommands (juce::Array<juce::CommandID>& commands)
    {
        for (const auto& row : getCommandRows())
            commands.add (row.id);
        const auto count = (int) context.processRegistry.getDescriptions().size();
        for (int n = 0; n < count; ++n)
            commands.add (CommandIds::firstProcess + n);
    }

    DocumentEditor::CommandContext DocumentEditor::makeCommandContext() const
    {
        CommandContext c;
        // Length, rate, loop and tracks are all read from this one state, so they agree with each
        // other.
        c.state = document->getState();
        c.selection = document->getSelection();
        c.length = c.state->audio.getLength();
        c.rate = c.state->audio.getSampleRate();
        // Must come before withAudio and withSelection, which build on it. While a script runs,
        // both are false whatever the document holds.
        c.free = ! processing;
        c.emptySelection = c.selection.isEmpty();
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
            // An id inside the block but past the end of the registry leaves info as it came.
            if (n >= descriptions.size())
                return;
            info.setInfo (TRANS (descriptions[n].title), descriptions[n].title, "DSP", 0);
            info.setActive (! processing && document->getState()->audio.getLength() != 0);
            return;
        }

        const auto* row = findCommandRow (id);
        if (row == nullptr)
            return;
        // The fixed description goes in first so that the row's follow function can adjust it to
        // the current context.
        row->describe (info);
        const auto c = makeCommandContext();
        if (row->follow != nullptr)
            row->follow (*this, c, info);
        // A row without a perform function is never active. One with perform but no enabledWhen is
        // active whenever no script is running. This comes after follow, so an active state set
        // there is overridden.
        info.setActive (row->perform != nullptr && (row->enabledWhen != nullptr ? row->enabledWhen (*this, c) : c.free));
    }

    //==============================================================================
    bool DocumentEditor::perform (const InvocationInfo& invocation)
    {
        const auto id = invocation.commandID;
        if (isFirstProcess (id))
        {
            // False tells the command system that this target didn't handle the id.
            if (id - CommandIds::firstProcess >= (int) context.processRegistry.getDescriptions().size())
                return false;
            tools.runProcess (id - CommandIds::firstProcess);
            return true;
        }
        const auto* row = findCommandRow (id);
        if (row == nullptr)
            return false;
        // A row without a perform function still counts as handled: nothing runs, but true is
        // returned.
        if (row->perform != nullptr)
            row->perform (*this, makeCommandContext());
        return true;
    }

    //==============================================================================
    void DocumentEditor::setSelectionDialog (int field)
    {
        // The local holds on to the state, because audio is a reference into it.
        const auto audioState = document->getState();
        const auto& audio = audioState->audio;
        askForSelection (context, audio.getSampleRate(), audio.getLength(), document->getSelection(),
                         [weak = juce::Component::SafePointer<DocumentEditor> (this)] (Range range)
                         {
                             // The form may answer after the editor has been deleted, and the
                             // SafePointer is null by then.
                             if (weak == nullptr)
                                 return;
                             weak->document->setSelection (range);
                             weak->timeline.revealRange (range);
                         },
                         (SelectionField) field);
    }

    void DocumentEditor::nudgeLoop (bool forward, bool toZeroCrossing)
    {
        const auto state = document->getState();
        if (! state->markers.loop)
            return;
        // Works on a copy and replaces only the range, so whatever else the loop marker carries is
        // kept. If Snap::nudge finds no new range, the document isn't touched.
        auto loop = *state->markers.loop;
        if (const auto range = Snap::nudge (state->audio, loop.range, forward, toZeroCrossing))
        {
            loop.range = *range;
            document->setLoop (loop, forward ? TRANS ("Nudge Loop Forward") : TRANS ("Nudge Loop Backward"));
        }
    }

    // Returns true when the action must not go ahead, after telling the user why. An empty channel
    // selection means no restriction to some channels, so the action may proceed.
    bool DocumentEditor::refuseOnSomeChannels (const juce::String& actionName)
    {
        if (document->getSelectedChannels().empty())
            return false;
        // The channel count only picks the wording: the focused track's if it has audio, otherwise
        // the main audio's. Two channels get the stereo sentence, six the general one.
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
        if (auto step = Script::parseLine (line, context.processRegistry, error))
            runScript ({ *step });
        else
            showError (TRANS ("Unable to Run"), error);
    }

    // Runs the steps before the first "open" on this document, then calls itself with the rest.
    // Given a, b, open, c, it runs a and b, and the second call starts at open and passes the file
    // with c to onOpenWithSteps. A call with no steps, or during another run, does nothing.
    void DocumentEditor::runScript (std::vector<ScriptStep> steps, bool fromAssistant)
    {
        if (steps.empty() || processing)
            return;
        const auto open = std::find_if (steps.begin(), steps.end(), [] (const ScriptStep& s) { return s.action == "open"; });
        if (open == steps.begin())
        {
            auto text = open->params["file"].toString();
            // Only a "~" alone or before "/" means the home folder.
            if (text == "~" || text.startsWith ("~/"))
                text = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + text.substring (1);
            // The path is checked for being absolute before a File is made from it, since
            // juce::File expects a full path. A relative one ends in the "no file" message.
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
        // The copy must be made before the erase, which removes these steps and invalidates the
        // iterator. Without an "open" step, the iterator is at the end, so rest is empty and
        // nothing is erased.
        auto rest = std::make_shared<std::vector<ScriptStep>> (open, steps.end());
        steps.erase (open, steps.end());

        if (auto* transport = context.transport.get())
            transport->stop();
        auto turn = std::make_shared<AssistantTurn> (*document);
        // The script works on its own clipboard. It replaces the shared one only after the turn
        // was applied, so a rejected run leaves the user's clipboard alone.
        auto clipboard = std::make_shared<Clip> (context.clipboard);
        // The assistant's runs touch no files: their runner has no audio-file services.
        auto runner = fromAssistant ? ScriptRunner (makeAssistantEnvironment (context, *clipboard)) : makeScriptRunner (context, *clipboard);

        // Set before the job starts, and followed by a status change so that commands are queried
        // again and go inactive.
        processing = true;
        commandStatusChanged();
        const auto title = steps.size() == 1 ? steps.front().toText() : TRANS ("Running Script");
        runWithStatus (
            title,
            [turn, steps, runner] (const std::function<bool (double)>& progress, const std::function<void (const juce::String&)>& status)
            {
                turn->runSteps (runner, steps, progress, status);
                return true;
            },
            [weak = juce::Component::SafePointer<DocumentEditor> (this), turn, clipboard, rest, fromAssistant] (bool)
            {
                if (weak == nullptr)
                    return;
                auto& editor = *weak;
                // Cleared ahead of everything else here, because the runScript call at the end
                // returns at once while the flag is set.
                editor.processing = false;
                auto& doc = *editor.document;
                const auto finished = turn->finish (doc, editor.context.pluginHost.get());
                if (! finished.applied)
                {
                    editor.inspector.setAskResult (TRANS ("The document was edited while the script ran, so nothing was done."));
                    editor.commandStatusChanged();
                    return;
                }
                for (const auto& error : finished.pluginErrors)
                    showError (TRANS ("A Plug-In Didn't Load"), error);
                // A project file is preferred for the recent list, and the audio file is used only
                // when there is no project.
                if (finished.saved)
                    editor.context.addRecentFile (doc.getProjectFile() != juce::File() ? doc.getProjectFile() : doc.getFile());
                editor.context.clipboard = *clipboard;
                // A failure in the assistant's run raises no alert. The result lines go to the
                // Inspector in both cases.
                if (turn->getFailure().isNotEmpty() && ! fromAssistant)
                    showError (TRANS ("Unable to Run"), turn->getFailure());
                editor.inspector.setAskResult (finished.lines.joinIntoString ("\n"));
                editor.commandStatusChanged();
                // Remaining steps run only if the document is still open and the turn left no
                // message. Nothing uses the editor after onClose, which may lead to its deletion.
                if (turn->closedTheDocument())
                {
                    if (editor.onClose != nullptr)
                        editor.onClose();
                }
                else if (turn->getMessage().isEmpty() && ! rest->empty())
                    editor.runScript (*rest, fromAssistant);
            });
    }
}
