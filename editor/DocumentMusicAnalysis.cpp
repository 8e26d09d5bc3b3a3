/*
 * Finds tempo, song structure and chords in a document's audio and writes them into the document,
 * on command or once after opening. A search takes the current state pointer on the message
 * thread, works on that snapshot in the background, and commits back on the message thread only if
 * the document still holds the expected state, so edits made meanwhile win. Editors are reached
 * through safe pointers because one may close before its job ends. Transcript words, where there
 * are any, go into the structure and combined analyses. Chords that reach the document are then
 * offered to the chord cache, which takes them only for matching audio.
 */
#include "editor/DocumentEditor.h"

#include "analysis/AnalyzeOnOpen.h"
#include "analysis/ChordCache.h"
#include "analysis/SongStructure.h"
#include "analysis/SpeechRecognizer.h"
#include "processing/analysis/SystemMusicAnalysis.h"
#include "processing/analysis/TempoEstimator.h"
#include "app/AppContext.h"
#include "app/UsageStats.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProgressRunner.h"

namespace varn
{
    namespace
    {
        using WordsPtr = std::shared_ptr<const std::vector<Annotation>>;

        // Copies the words into shared storage, so a background job can keep reading them whatever
        // happens to the document. A missing lane and an empty one both give a null pointer, so
        // callers have one case to handle for "no words".
        WordsPtr transcriptWordsOf (const DocumentState& state)
        {
            if (auto* lane = state.annotations.findLane (AnnotationLane::Kind::transcript, 0))
                if (! lane->items.empty())
                    return std::make_shared<const std::vector<Annotation>> (lane->items);
            return {};
        }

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
            auto* self = safe.getComponent();
            // States are compared by pointer, so any commit since the base counts as a change. The
            // test runs again on every retry, which means an operation that commits during the
            // wait ends the chain here and the found result is dropped.
            if (self == nullptr || self->getDocument().getState() != *base)
                return;
            if (self->processing || isAnyProgressJobRunning())
            {
                // Retrying by timer keeps the message thread free while the user's operation
                // finishes. The same shared base and result travel along, so a base moved on by
                // another part of the analysis is seen by the next try.
                juce::Timer::callAfterDelay (250, [safe, base, found] { applyOnOpen (safe, base, found); });
                return;
            }
            // Moving the shared base to the state just produced lets the next part of the same
            // analysis pass the comparison above. Without it, the tempo and key landing first
            // would make the full result look outdated. If nothing is applied, the base stays and
            // no chords are saved.
            if (self->getDocument().applyAsOpened (*found))
            {
                *base = self->getDocument().getState();
                self->saveChords();
            }
        }

        /** "120" for 120.0, "97.5" for 97.5. */
        juce::String tempoText (double tempo)
        {
            // The point stops the first trim, so zeros before it survive: 100.0 becomes "100.0",
            // then "100.", then "100". Rounding to one decimal comes first, so 97.46 reads "97.5".
            return juce::String (tempo, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        }
    }

    //==============================================================================
    void DocumentEditor::analyzeTempo (const juce::String& scriptLine, std::function<void (bool fromSelection)> onFound)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        // The search runs off the message thread with Cancel; the tempo is set only on the state
        // that was searched, so an edit meanwhile wins.
        const auto state = document->getState();
        // The range and the flag are both taken before the search starts. The selection may change
        // while it runs, and the messages must describe the range that was searched.
        const auto range = document->getSelectionOrAll();
        const auto selected = ! document->getSelection().isEmpty();
        const auto found = std::make_shared<std::optional<TempoEstimator::Beat>>();
        juce::Component::SafePointer<DocumentEditor> safe (this);

        runWithProgress (TRANS ("Finding the Tempo..."), [state, range, found] (const ProgressCallback& progress)
        {
            *found = TempoEstimator::guess (state->audio, range, progress);
            // Finding no beat still returns true. The completion can then tell it from a cancelled
            // run, which ends without a message, and explain the empty result to the user.
            return true;
        },
        [safe, state, found, selected, scriptLine, onFound] (bool ok)
        {
            auto* self = safe.getComponent();
            if (self == nullptr || ! ok || self->document->getState() != state)
                return;
            if (! *found)
            {
                showError (TRANS ("Unable to Find the Tempo"),
                           selected ? TRANS ("Varn couldn't find a steady beat in the selection. Type the tempo in the Inspector's File section instead.")
                                    : TRANS ("Varn couldn't find a steady beat in the first minute. Type the tempo in the Inspector's File section instead."));
                return;
            }
            {
                // The inner block ends the script line's scope before onFound runs, so the line
                // covers the tempo change and nothing the callback does.
                const Document::ScopedScriptLine line (*self->document, scriptLine);
                // The search yields a tempo and a beat position but no meter, so the beats per bar
                // are carried over from the searched state.
                self->document->setTempo ((*found)->tempo, state->beatsPerBar, (*found)->position);
            }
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
            // Reads the tempo back from the document, which analyzeTempo has already set by the
            // time it calls this, so the message shows the value the document holds.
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
        // The work is passed on as a callback because reAnalyzeNow copies the transcript's words
        // as soon as it starts. The editor may be gone when the callback runs, hence the safe
        // pointer.
        afterTranscript ([safe] { if (auto* self = safe.getComponent()) self->reAnalyzeNow(); });
    }

    void DocumentEditor::reAnalyzeNow()
    {
        analyser.request();
        const auto latest = analyser.getLatest();
        // Without an analysis, or with anything but music as the dominant kind, this ends
        // silently. It comes before the reanalysing flag is raised, so there is nothing to undo.
        if (latest == nullptr || latest->dominantKind != ContentAnalysis::music)
            return;

        const auto snapshot = document->getState();
        const auto words = transcriptWordsOf (*snapshot);
        const auto result = std::make_shared<std::optional<DocumentState>>();
        const auto error = std::make_shared<juce::String>();
        reanalysing = true;
        juce::Component::SafePointer<DocumentEditor> safe (this);

        runWithProgress (TRANS ("Re-Analyzing..."), [snapshot, words, result, error] (const ProgressCallback& progress)
        {
            AnalyzeOnOpen::Settings settings;
            // The command asks for everything whatever the options for opening say, and replaces
            // what is there. The analysis on open sets only the parts chosen in the options and
            // leaves replaceExisting alone.
            settings.findTempo = settings.findSongStructure = settings.findChords = settings.replaceExisting = true;
            // Raw pointers into shared objects: the lambda's captured copies of words and error
            // keep both alive for the whole search.
            settings.transcriptWords = words.get();
            settings.error = error.get();
            *result = AnalyzeOnOpen::find (*snapshot, settings, progress);
            return true;
        },
        [safe, snapshot, result, error] (bool ok)
        {
            auto* self = safe.getComponent();
            // A cancelled run must still clear the flag, or the editor would go on counting as
            // re-analysing.
            if (! ok)
            {
                if (self != nullptr)
                    self->reanalysing = false;
                return;
            }
            // Shown before the editor is checked, so the user hears of it even if the editor has
            // closed. A chord error doesn't end the function: a result that came with it can still
            // be applied below.
            if (error->isNotEmpty())
                showChordsError (*error);
            if (self == nullptr)
                return;
            self->reanalysing = false;
            // A result found on a state that has since changed is dropped without a note. The note
            // below is only for a run that gave neither a result nor an error.
            if (*result && self->document->getState() == snapshot)
            {
                self->document->perform (TRANS ("Re-Analyze"), std::move (**result), self->document->getSelection());
                self->saveChords();
            }
            else if (! *result && error->isEmpty())
            {
                // Results equal to the old ones change nothing; the user still learns that it ran.
                self->showStatusNote (TRANS ("Re-analyzed: nothing changed"), 6000);
            }
        });
    }

    //==============================================================================
    void DocumentEditor::findSongStructure()
    {
        juce::Component::SafePointer<DocumentEditor> safe (this);
        afterTranscript ([safe] { if (auto* self = safe.getComponent()) self->findSongStructureNow(); });
    }

    void DocumentEditor::findSongStructureNow()
    {
        const auto snapshot = document->getState();
        const auto rate = snapshot->audio.getSampleRate();
        auto range = document->getSelection();
        // A selection under ten seconds widens to the whole document. At 44100 Hz the limit is
        // 441000 samples, so 400000 selected samples are ignored, as is an empty selection.
        if ((double) range.getLength() < rate * 10.0)
            range = { 0, std::max<juce::int64> (0, snapshot->audio.getLength()) };

        const auto words = transcriptWordsOf (*snapshot);
        const auto sections = std::make_shared<std::vector<SongStructure::Section>>();
        juce::Component::SafePointer<DocumentEditor> safe (this);

        runWithProgress (TRANS ("Finding Song Structure..."), [snapshot, range, words, sections] (const ProgressCallback& progress)
        {
            const auto helper = SystemMusicAnalysis::analyse (snapshot->audio, range, progressSlice (progress, 0.0, 0.4));
            SongStructure::Settings settings;
            settings.tempo = snapshot->tempo;
            settings.firstBeat = snapshot->firstBeat;
            settings.beatsPerBar = snapshot->beatsPerBar;
            settings.transcriptWords = words.get();
            // Points into the local optional above, which outlives the call because the structure
            // analysis runs inside this same lambda. With no helper result it is null, and the
            // analysis gets the undivided progress callback.
            settings.system = helper ? &*helper : nullptr;
            *sections = SongStructure::analyse (snapshot->audio, range, settings,
                                                helper ? progressSlice (progress, 0.4, 0.6) : progress);
            return true;
        },
        [safe, snapshot, sections] (bool ok)
        {
            auto* self = safe.getComponent();
            if (self == nullptr || ! ok || self->document->getState() != snapshot)
                return;
            if (sections->empty())
            {
                showError (TRANS ("Unable to Find the Song Structure"),
                           TRANS ("Varn couldn't find a steady beat to find the sections by. It needs at least ten seconds of music with a beat."));
                return;
            }
            auto state = *snapshot;
            // Old sections go first, so running the command again replaces them instead of piling
            // up. The loop walks the snapshot's regions while removing from the copy, which keeps
            // the iteration valid. Regions go by name, so one the user named like a section is
            // removed too, while other names stay.
            for (auto& region : snapshot->markers.regions)
                if (SongStructure::kindOf (region.name) != SongStructure::none)
                    state.markers.removeRegion (region.id);
            for (auto& s : *sections)
                state.markers.addRegion ({ s.start, s.end }, s.name);
            self->document->perform (TRANS ("Find Song Structure"), std::move (state), self->document->getSelection());
        });
    }

    //==============================================================================
    void DocumentEditor::maybeAnalyseOnOpen()
    {
        const auto& options = context.options;
        if (analyseOnOpenDone || ! (options.findTempoOnOpen || options.findSongStructureOnOpen || options.findChordsOnOpen))
            return;
        // An edited document gives up its analysis on open here instead of putting it off: the
        // flag is set, so later calls return at once.
        if (document->isEdited())
        {
            analyseOnOpenDone = true;
            return;
        }
        const auto analysis = analyser.getCurrent();
        // These cases return with the flag unset, so a later call tries again. Waiting for the
        // transcript lets its words join the analysis. Automatic transcription is waited for only
        // when a model is installed, since otherwise it would hold the analysis back for good.
        if (transcriber.isTranscribing() || ! pendingTranscriptions.empty() || analysis == nullptr
            || (options.transcribeAutomatically && ! autoTranscriptionDone && SpeechRecognizer::findInstalledModel()))
            return;

        // Set before the music test and before the job is queued, so other material is settled as
        // well and a second call can't queue a second job.
        analyseOnOpenDone = true;
        if (analysis->dominantKind != ContentAnalysis::music)
            return;

        const auto state = document->getState();
        const auto words = transcriptWordsOf (*state);
        const auto flags = jobFlags;
        // The choices are copied here because the job runs on another thread and must not read the
        // context's options.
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
            settings.transcriptWords = words.get();
            juce::String error;
            settings.error = &error;
            settings.onTempoAndKey = [safe, base] (const DocumentState& partial)
            {
                // The partial state is only lent to this callback, so it is copied before the
                // message thread picks it up later.
                const auto found = std::make_shared<DocumentState> (partial);
                juce::MessageManager::callAsync ([safe, base, found] { applyOnOpen (safe, base, found); });
            };
            const auto started = juce::Time::getMillisecondCounterHiRes();

            // Returning false asks the search to stop, when the editor is closing or the pool
            // wants the job to end. Holding shouldExit by reference works because find runs within
            // this job.
            auto result = AnalyzeOnOpen::find (*state, settings, [flags, &shouldExit] (double)
                                               { return ! flags->closing && ! shouldExit(); });

            // Chords that were already in the document don't count, so the usage figures cover
            // only runs that added a chords lane.
            const auto chordsFound = result && result->annotations.findLane (AnnotationLane::Kind::chords, 0) != nullptr
                                     && state->annotations.findLane (AnnotationLane::Kind::chords, 0) == nullptr;
            if (chordsFound)
            {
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
                    // The flag needs no lock because these callbacks run on the message thread.
                    // The exchange returns the old value: false the first time, which shows the
                    // error, and true from then on.
                    static bool shown = false;      // once in the life of the program
                    if (! std::exchange (shown, true))
                        showChordsError (error);
                });

            if (result)
            {
                const auto found = std::make_shared<DocumentState> (std::move (*result));
                juce::MessageManager::callAsync ([safe, base, found] { applyOnOpen (safe, base, found); });
            }
        });
    }

    // Stores the document's chords, and its keys if it has any, under the transcript's cache key.
    // The key belongs with transcriptCacheAudio, so chords are saved only while the document still
    // has that audio; otherwise this returns without a word.
    void DocumentEditor::saveChords() const
    {
        if (transcriptCacheKey.isEmpty() || transcriptCacheAudio.getNumSegments() == 0)
            return;
        const auto state = document->getState();
        const auto& audio = state->audio;
        const auto& now = audio.getSegments();
        const auto& then = transcriptCacheAudio.getSegments();
        // Must come before the loop, which indexes both lists by the same number.
        if (now.size() != then.size())
            return;
        // Audio counts as unchanged when each segment has the same workspace, offset and length.
        // No samples are read, so the test stays cheap, and a cut or a moved segment is enough to
        // fail it.
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i].workspace != then[i].workspace || now[i].offset != then[i].offset || now[i].length != then[i].length)
                return;

        const auto* chords = state->annotations.findLane (AnnotationLane::Kind::chords, 0);
        if (chords == nullptr || chords->items.empty())
            return;
        ChordCache::Entry entry;
        entry.chords = chords->items;
        if (const auto* keys = state->annotations.findLane (AnnotationLane::Kind::keys, 0))
            entry.keys = keys->items;
        ChordCache::save (transcriptCacheKey, entry, audio.getSampleRate(), audio.getLength());
    }
}
