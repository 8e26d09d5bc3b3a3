/*
 * Runs the music analyses of a document and lands their results in it. Commands the user starts go
 * through runOperation, while the analysis on open works on a background job that posts its finds
 * to the message thread, where applyOnOpen checks that the document is still the one analysed.
 * Both ways end in saveChords, which stores chords only while the audio still matches the cached
 * transcript's. Callbacks hold the editor through a SafePointer, as it can be closed before they
 * run.
 */
#include "editor/DocumentEditor.h"

#include "analysis/AnalyzeOnOpen.h"
#include "analysis/ChordCache.h"
#include "analysis/SpeechRecognizer.h"
#include "operations/MusicChanges.h"
#include "app/AppContext.h"
#include "app/UsageStats.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProgressRunner.h"

namespace varn
{
    namespace
    {
        void showChordsError (const juce::String& error)
        {
            showError (TRANS ("Unable to Find the Chords"),
                       TRANS ("{0}\n\nHelp > Send Diagnostic Report sends us what Varn logged about it.").replace ("{0}", error));
        }

        /** Applies the analysis on open unless the document changed since `base`, the state it
            was found on (or that an earlier part of the same analysis left). While an operation
            of the user's runs it waits: that operation is about to commit on the state it
            started from, and the analysis landing first would make it drop its own result. */
        void applyOnOpen (juce::Component::SafePointer<DocumentEditor> safe, std::shared_ptr<Document::StatePtr> base,
                          std::shared_ptr<DocumentState> found)
        {
            // Checked again on every retry, so a result that waited for the user's operation is
            // dropped if that operation changed the document.
            auto* self = safe.getComponent();
            juce::String stale;
            if (self == nullptr || ! Operations::isStillSnapshot (self->getDocument(), *base, stale))
                return;
            if (self->processing || isAnyProgressJobRunning())
            {
                // The retry captures the shared pointers, which keeps `base` and `found` alive and
                // lets a retry see a `base` that another part has moved on meanwhile.
                juce::Timer::callAfterDelay (250, [safe, base, found] { applyOnOpen (safe, base, found); });
                return;
            }
            // `base` moves on only when the state was really applied. The tempo and key part
            // changes the document itself, so without this step the final result would look stale
            // and be lost.
            if (self->getDocument().applyAsOpened (*found))
            {
                *base = self->getDocument().getState();
                self->saveChords();
            }
        }

        /** "120" for 120.0, "97.5" for 97.5. */
        juce::String tempoText (double tempo)
        {
            // The text has one decimal, so the point shields the whole number: "120.0" loses its
            // last zero, then the point, and the zero of 120 stays.
            return juce::String (tempo, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        }
    }

    //==============================================================================
    void DocumentEditor::analyzeTempo (const juce::String& scriptLine, std::function<void (bool fromSelection)> onFound)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        const auto selected = ! document->getSelection().isEmpty();
        runOperation (Operations::guessTempo (document->getSelectionOrAll(), selected, TRANS ("Set Tempo"), scriptLine),
                      [onFound, selected]
                      {
                          if (onFound)
                              onFound (selected);
                      });
    }

    void DocumentEditor::guessTempo()
    {
        juce::Component::SafePointer<DocumentEditor> safe (this);
        analyzeTempo ("guess tempo", [safe] (bool selected)
        {
            auto* self = safe.getComponent();
            if (self == nullptr)
                return;
            self->showInspectorFor ("File", [] (Inspector&) {});
            // The tempo is read back from the document, so the message shows the value that the
            // operation left there.
            const auto tempo = tempoText (self->document->getState()->tempo);
            const auto first = selected ? TRANS ("The tempo is about {0} beats a minute (from the selection).")
                                        : TRANS ("The tempo is about {0} beats a minute (from the first minute).");
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, TRANS ("Guess Tempo"),
                first.replace ("{0}", tempo) + "\n\n"
                    + TRANS ("It's in the Inspector's File section, where you can change it. Snap To Bars/Beats and Markers from Tempo go by it."));
        });
    }

    //==============================================================================
    void DocumentEditor::reAnalyze()
    {
        juce::Component::SafePointer<DocumentEditor> safe (this);
        afterTranscript ([safe] { if (auto* self = safe.getComponent()) self->reAnalyzeNow(); });
    }

    void DocumentEditor::reAnalyzeNow()
    {
        // The request goes out first, but the branch below goes by the latest result already held.
        // With no result, or one that isn't music, there is no operation to run and
        // reanalysisArrived reports instead.
        analyser.request();
        const auto latest = analyser.getLatest();
        if (latest == nullptr || latest->dominantKind != ContentAnalysis::music)
        {
            // Only the content analysis runs again, and it changes nothing: the user is told so
            // once it is back (reanalysisArrived).
            reanalysedState = document->getState();
            return;
        }

        // Shared between the operation, which can fill it in, and the end callback, which reads
        // it. It has to outlive this method.
        const auto chordsError = std::make_shared<juce::String>();
        reanalysing = true;
        juce::Component::SafePointer<DocumentEditor> safe (this);
        runOperation (Operations::reAnalyze (TRANS ("Re-Analyze"), chordsError),
                      [safe] { if (auto* self = safe.getComponent()) self->saveChords(); }, {},
                      [safe, chordsError] (OperationEnd end)
                      {
                          // Shown before the editor is looked up, since the alert doesn't need it:
                          // closing the document doesn't hide the error.
                          if (chordsError->isNotEmpty())
                              showChordsError (*chordsError);
                          auto* self = safe.getComponent();
                          if (self == nullptr)
                              return;
                          // The flag set before runOperation is cleared here for every way the
                          // operation can end. An early return above this line would leave it set.
                          self->reanalysing = false;
                          if (end == OperationEnd::nothingToDo && chordsError->isEmpty())
                          {
                              // Results equal to the old ones change nothing; the user still learns that it ran.
                              self->showStatusNote (TRANS ("Re-analyzed: nothing changed"), 6000);
                          }
                      });
    }

    void DocumentEditor::reanalysisArrived()
    {
        // A null `reanalysedState` means that no re-analysis waits for its note. While the
        // analyser is busy the wait goes on, and a later call decides.
        if (reanalysedState == nullptr || analyser.isBusy())
            return;
        // The states are compared as pointers, so an edit made meanwhile suppresses the note. The
        // wait ends either way, which keeps one request from giving two notes.
        if (reanalysedState == document->getState() && analyser.getCurrent() != nullptr)
            showStatusNote (TRANS ("Re-analyzed: nothing changed"), 6000);
        reanalysedState = nullptr;
    }

    //==============================================================================
    void DocumentEditor::findSongStructure()
    {
        juce::Component::SafePointer<DocumentEditor> safe (this);
        afterTranscript ([safe] { if (auto* self = safe.getComponent()) self->findSongStructureNow(); });
    }

    void DocumentEditor::findSongStructureNow()
    {
        // The selection is taken here, when the work really starts, and not when the command was
        // given.
        runOperation (Operations::findSongStructure (document->getSelection(), TRANS ("Find Song Structure")), {},
                      TRANS ("Unable to Find the Song Structure"));
    }

    //==============================================================================
    void DocumentEditor::maybeAnalyseOnOpen()
    {
        const auto& options = context.options;
        // Returns that leave `analyseOnOpenDone` unset allow a later call to try again; those
        // after setting it are final. With no analysis switched on, the question stays open.
        if (analyseOnOpenDone || ! (options.findTempoOnOpen || options.findSongStructureOnOpen || options.findChordsOnOpen))
            return;
        if (document->isEdited())
        {
            // An edited document is given up for good, even if the edit is undone later.
            analyseOnOpenDone = true;
            return;
        }
        const auto analysis = analyser.getCurrent();
        // Not ready yet, so the flag stays unset: a transcription runs or is queued, the content
        // analysis has no current result, or an automatic transcription is still to come. Waiting
        // for it lets the transcript's words take part in the analysis.
        if (transcriber.isTranscribing() || ! pendingTranscriptions.empty() || analysis == nullptr
            || (options.transcribeAutomatically && ! autoTranscriptionDone && SpeechRecognizer::findInstalledModel()))
            return;

        // Set before the check for music, so speech or other content isn't looked at again on each
        // call.
        analyseOnOpenDone = true;
        if (analysis->dominantKind != ContentAnalysis::music)
            return;

        // Everything the job needs is taken here on the message thread. The job holds the state,
        // the words and the flags itself, so it never has to reach into the editor from its own
        // thread.
        const auto state = document->getState();
        const auto words = Operations::transcriptWordsOf (*state);
        const auto flags = jobFlags;
        const auto findTempo = options.findTempoOnOpen, findSections = options.findSongStructureOnOpen,
                   findChords = options.findChordsOnOpen;
        juce::Component::SafePointer<DocumentEditor> safe (this);

        // Message thread only: the state the next part of this analysis lands on.
        const auto base = std::make_shared<Document::StatePtr> (state);
        analysePool.addJob ([safe, state, base, words, flags, findTempo, findSections, findChords] (const JobQueue::ShouldExit& shouldExit)
        {
            AnalyzeOnOpen::Settings settings;
            settings.findTempo = findTempo;
            settings.findSongStructure = findSections;
            settings.findChords = findChords;
            // A plain pointer into `words`, which the job's capture keeps alive until the search
            // returns.
            settings.transcriptWords = words.get();
            juce::String error;
            settings.error = &error;
            settings.onTempoAndKey = [safe, base] (const DocumentState& partial)
            {
                // `partial` is only a reference, so it is copied before the message is posted; the
                // search may go on or finish before the message thread gets to it.
                const auto found = std::make_shared<DocumentState> (partial);
                juce::MessageManager::callAsync ([safe, base, found] { applyOnOpen (safe, base, found); });
            };
            const auto started = juce::Time::getMillisecondCounterHiRes();

            // The callback ignores the progress value and only says whether to go on: false, once
            // the document is closing or the queue wants the job to end, asks the search to stop.
            auto result = AnalyzeOnOpen::find (*state, settings, [flags, &shouldExit] (double)
                                               { return ! flags->closing && ! shouldExit(); });

            // Chords count as found only if the document had no chords lane before, so ones it
            // already carried don't enter the usage figures.
            const auto chordsFound = result && result->annotations.findLane (AnnotationLane::Kind::chords, 0) != nullptr
                                     && state->annotations.findLane (AnnotationLane::Kind::chords, 0) == nullptr;
            if (chordsFound)
            {
                // Covers the whole search, tempo and sections included, and not just the chords.
                const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
                juce::MessageManager::callAsync ([safe, seconds]
                {
                    auto* self = safe.getComponent();
                    if (self == nullptr || self->context.usageStats == nullptr)
                        return;
                    if (self->context.options.sendUsageSummaries)
                        self->context.usageStats->count ("ai: chords");
                    self->context.usageStats->addSeconds ("song analysis with chords", seconds);
                });
            }

            if (error.isNotEmpty())
                juce::MessageManager::callAsync ([error]
                {
                    // Touched on the message thread only, so it needs no lock. Errors of documents
                    // opened later are not shown again.
                    static bool shown = false;      // once in the life of the program
                    if (! std::exchange (shown, true))
                        showChordsError (error);
                });

            if (result)
            {
                // Uses the same `base` as the partial result, so it can land on top of the tempo
                // and key applied before it. An empty result posts nothing.
                const auto found = std::make_shared<DocumentState> (std::move (*result));
                juce::MessageManager::callAsync ([safe, base, found] { applyOnOpen (safe, base, found); });
            }
        });
    }

    void DocumentEditor::saveChords() const
    {
        // The cache key belongs to `transcriptCacheAudio`, so without both there is nothing to
        // file the chords under.
        if (transcriptCacheKey.isEmpty() || transcriptCacheAudio.getNumSegments() == 0)
            return;
        const auto state = document->getState();
        const auto& audio = state->audio;
        const auto& now = audio.getSegments();
        const auto& then = transcriptCacheAudio.getSegments();
        // The chords may go under that key only if the audio is still put together the same way. A
        // cut that splits one segment in two fails here on the count; a trim that keeps the count
        // fails below on offset or length.
        if (now.size() != then.size())
            return;
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i].workspace != then[i].workspace || now[i].offset != then[i].offset || now[i].length != then[i].length)
                return;

        const auto* chords = state->annotations.findLane (AnnotationLane::Kind::chords, 0);
        // Chords are required and keys are optional: a state with keys alone saves nothing, which
        // also makes the call after a tempo and key result harmless.
        if (chords == nullptr || chords->items.empty())
            return;
        ChordCache::Entry entry;
        entry.chords = chords->items;
        if (const auto* keys = state->annotations.findLane (AnnotationLane::Kind::keys, 0))
            entry.keys = keys->items;
        ChordCache::save (transcriptCacheKey, entry, audio.getSampleRate(), audio.getLength());
    }
}
