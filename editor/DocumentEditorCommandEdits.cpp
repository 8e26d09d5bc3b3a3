/*
 * Carries out editor commands that change the document: deleting, silencing, cropping, looping,
 * marking, adding tracks, bouncing and dropping a transcript. Short edits run at once, often
 * inside a ScopedScriptLine that carries the matching script text. Commands that open a dialog
 * finish in a callback holding a weak pointer, because the editor may be gone by then. Long edits
 * go through runOperation, which makes the change from a snapshot of the state, then commits it
 * and reports how it ended.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "document/Localization.h"
#include "operations/Change.h"
#include "operations/ProcessOperation.h"
#include "script/Script.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/LoopTuner.h"
#include "controls/dialogs/ProgressRunner.h"
#include "controls/dialogs/TimeForms.h"

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Weak = juce::Component::SafePointer<DocumentEditor>;
    }

    //==============================================================================
    void DocumentEditor::newDocumentFromSelection (Range selection)
    {
        if (! onNewDocument)
            return;
        auto clip = document->copy (selection);
        onNewDocument (std::make_unique<Document> (std::move (clip.audio), std::move (clip.markers)));
    }

    void DocumentEditor::deleteSelection (const CommandContext& c)
    {
        // The move tool deletes blocks, the pencil the automation points shown, the select tool audio.
        juce::String error;
        // A tool without its own target falls through to the audio branch: the move tool in a
        // document with no tracks erases audio. The naming lambda of the Delete command row
        // follows the same order, so change both together.
        if (c.tool == 2 && ! c.state->tracks.empty())
        {
            if (! document->deleteBlocks (c.selection, TRANS ("Delete Block")))
                getLookAndFeel().playAlertSound();
        }
        else if (c.tool == 1 && ! document->getAllShownAutomation().empty())
        {
            if (! document->deleteShownBreakpoints (c.selection, TRANS ("Delete Automation Points")))
                getLookAndFeel().playAlertSound();
        }
        else
        {
            const Document::ScopedScriptLine line (*document, "delete");
            // A refused erase with no error text stays silent.
            if (! document->erase (c.selection, TRANS ("Delete"), error) && error.isNotEmpty())
                showError (TRANS ("Unable to Delete"), error);
        }
    }

    void DocumentEditor::silenceSelection (Range selection)
    {
        juce::String error;
        const Document::ScopedScriptLine line (*document, "silence");
        if (! document->silence (selection, error) && error.isNotEmpty())
            showError (TRANS ("Unable to Silence"), error);
    }

    void DocumentEditor::askToInsertSilence (double rate)
    {
        if (refuseOnSomeChannels (TRANS ("Insert Silence")))
            return;
        // Passes one second as a sample count, 44100 at a rate of 44100. The selection is read
        // when the dialog is answered, so the silence goes in at the start of the selection as it
        // is then.
        askForDuration (TRANS ("Insert Silence"), TRANS ("Length"), context, rate, (int64) rate,
                        [weak = Weak (this), rate] (int64 amount)
                        {
                            if (weak == nullptr || amount <= 0)
                                return;
                            auto& doc = *weak->document;
                            const Document::ScopedScriptLine line (doc, "insert silence " + Script::formatLength (amount, rate));
                            doc.insertSilence (doc.getSelection().getStart(), amount);
                        },
                        false);
    }

    void DocumentEditor::cropToSelection (Range selection)
    {
        if (refuseOnSomeChannels (TRANS ("Crop")))
            return;
        {
            // The inner block ends the script line before the view changes, so zooming isn't part
            // of it.
            const Document::ScopedScriptLine line (*document, "crop");
            document->crop (selection);
        }
        zoomOutAll();
    }

    //==============================================================================
    void DocumentEditor::loopSelection (Range selection)
    {
        const Document::ScopedScriptLine line (*document, "loop");
        document->setLoop (Loop { selection, Loop::forward }, TRANS ("Loop This Selection"));
    }

    void DocumentEditor::addMarkerHere (const CommandContext& c)
    {
        // While this document plays, the marker goes where the sound is.
        const auto position = playback.isPlayingThis() ? context.transport->getPosition() : c.selection.getStart();
        const Document::ScopedScriptLine line (*document, "marker at " + Script::formatTime (position, c.rate));
        document->addMarker (position, {});
    }

    void DocumentEditor::addRegionOver (Range selection)
    {
        const Document::ScopedScriptLine line (*document, "region");
        document->addRegion (selection, {});
    }

    void DocumentEditor::tuneLoop (const CommandContext& c)
    {
        const auto& markers = c.state->markers;
        // An existing loop is the starting range; the selection serves when there is none. The
        // tuned range comes back as script text and is applied by running that line.
        showLoopTuner (context, *document, markers.loop ? markers.loop->range : c.selection,
                       [weak = Weak (this), rate = c.rate] (Range tuned)
                       {
                           if (weak != nullptr)
                               weak->runLine ("loop " + Script::formatTime (tuned.getStart(), rate) + " to "
                                              + Script::formatTime (tuned.getEnd(), rate));
                       });
    }

    //==============================================================================
    void DocumentEditor::addEmptyTrack (const CommandContext& c, int channels)
    {
        // Counts the tracks present: with two tracks the new one is Track 3. The number is just a
        // label; the selection below uses the value addTrack returns.
        const auto name = TRANS ("Track {0}").replace ("{0}", juce::String ((int) c.state->tracks.size() + 1));
        const auto track = document->addTrack (name, EditList::silence (channels, c.rate, c.length), false);
        document->setSelectedTracks ({ track });
    }

    void DocumentEditor::chooseTrackFiles()
    {
        // The chooser is kept in a member because it must outlive this call while its window is
        // open.
        fileChooser = std::make_unique<juce::FileChooser> (TRANS ("Add a track from a file"), juce::File(),
                                                           context.audioFileIO.getReadableWildcard());
        fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                      | juce::FileBrowserComponent::canSelectMultipleItems,
                                  [weak = Weak (this)] (const juce::FileChooser& chooser)
                                  {
                                      if (weak != nullptr)
                                          for (auto& file : chooser.getResults())
                                              weak->tools.addTrackFromFile (file);
                                  });
    }

    //==============================================================================
    void DocumentEditor::bounce()
    {
        if (auto* transport = context.transport.get())
            transport->stop();
        // An empty result means there is no change to run, and the command ends without a dialog.
        if (auto change = Operations::bounceChange (*document, context.options.autoLatencyBounce, context.scratch))
        {
            // Built before the change is moved into runOperation, since its name can't be relied
            // on afterwards.
            const auto title = TRANS ("Unable to Complete {0}").replace ("{0}", change->name);
            runOperation (std::move (*change), {}, title);
        }
    }

    void DocumentEditor::removeTranscript()
    {
        const auto source = document->getTranscriptSource();
        // Has to be worked out before stop is called, as it decides below how the queue moves on.
        // A run for another source is left alone.
        const auto stopping = transcriber.isTranscribing() && transcriber.getSource() == source;
        if (stopping)
            transcriber.stop();
        // Takes out each queued entry for this source, so that a waiting run doesn't bring the
        // transcript back.
        pendingTranscriptions.erase (std::remove (pendingTranscriptions.begin(), pendingTranscriptions.end(), source),
                                     pendingTranscriptions.end());
        // The lane can be missing while a first run is still under way; then stopping that run is
        // enough.
        if (const auto* lane = document->getTranscript (document->getShownTranscriptSource()))
            document->removeAnnotationLane (lane->id);
        // A stopped run delivers no end: the queue moves on from here instead.
        if (stopping && transcriber.onChange)
            transcriber.onChange();
        else
            updateTranscriptStatus();
    }

    //==============================================================================
    void DocumentEditor::runOperation (Change change, std::function<void()> afterCommit, const juce::String& errorTitle,
                                       std::function<void (OperationEnd)> afterwards)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        const auto snapshot = document->getState();
        // Shared because job and done are separate closures: job fills in the result and the
        // error, and done reads them later.
        auto made = std::make_shared<std::optional<MadeChange>>();
        auto error = std::make_shared<juce::String>();
        processing = true;
        commandStatusChanged();
        // Must be read before the change is moved into shared. A change named "Bounce" with no
        // progress title gives "Bounce...".
        const auto title = change.progressTitle.isNotEmpty() ? change.progressTitle : change.name + "...";
        auto shared = std::make_shared<const Change> (std::move (change));

        // Works from the snapshot and holds no pointer to the editor, so it doesn't depend on the
        // editor staying open.
        const auto job = [shared, snapshot, made, error] (const std::function<bool (double)>& progress,
                                                          const std::function<void (const juce::String&)>& say)
        {
            if (say != nullptr && shared->status.isNotEmpty())
                say (shared->status);
            *made = shared->make (*snapshot, progress, *error);
            return made->has_value();
        };
        std::function<void (bool)> done =
            [weak = Weak (this), shared, snapshot, made, error, errorTitle, afterCommit = std::move (afterCommit),
             afterwards = std::move (afterwards)] (bool ok)
            {
                if (weak == nullptr)
                    return;
                auto& editor = *weak;
                editor.processing = false;
                const auto titled = [&] (const juce::String& fallback)
                {
                    // The first title that isn't empty wins: the fallback, then the caller's
                    // title, then one made from the change's name.
                    return fallback.isNotEmpty() ? fallback : errorTitle.isNotEmpty() ? errorTitle : tr ("Unable to {0}", shared->name);
                };
                juce::String failure;
                auto end = OperationEnd::notApplied;
                // Without a result, the text make wrote is the failure, and end stays notApplied.
                if (! ok || ! made->has_value())
                    failure = *error;
                else if (Operations::commit (*editor.document, snapshot, *shared, **made, failure))
                {
                    end = OperationEnd::committed;
                    if (afterCommit != nullptr)
                        afterCommit();
                    // Clears any text left by commit, so a committed change shows no error.
                    failure = {};
                }
                else if ((*made)->apply == nullptr && editor.document->getState() == snapshot)
                    end = OperationEnd::nothingToDo;
                // The nothingToDo end needs a result with no apply step and a document still in
                // the snapshot's state. If the state has moved on, the usual error title is used
                // instead.
                if (failure.isNotEmpty())
                    showError (titled (end == OperationEnd::nothingToDo ? (*made)->nothingTitle : juce::String()), failure);
                editor.commandStatusChanged();
                // Runs last, whatever the outcome, but not once the editor is gone.
                if (afterwards != nullptr && weak != nullptr)
                    afterwards (end);
            };
        if (shared->status.isNotEmpty())
            runWithStatus (title, job, std::move (done));
        else
            runWithProgress (title, [job] (const std::function<bool (double)>& progress) { return job (progress, nullptr); },
                             std::move (done));
    }
}
