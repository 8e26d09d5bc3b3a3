/*
 * Finds tempo, chords and song sections in music and wraps each search as a Change. The searches
 * run in make on a snapshot, and each tests the progress callback for a cancel before it reads its
 * result. The tempo guess is applied through the document's own setTempo, while the other two
 * build a complete new state and pass it to performing. The transcript's words are lent to the
 * analysers as raw pointers, so the shared pointer that owns them has to stay in scope during the
 * call.
 */
#include "operations/MusicChanges.h"

#include "analysis/AnalyzeOnOpen.h"
#include "analysis/SongStructure.h"
#include "document/Document.h"
#include "document/Localization.h"
#include "processing/analysis/SystemMusicAnalysis.h"
#include "processing/analysis/TempoEstimator.h"

namespace varn
{
    std::shared_ptr<const std::vector<Annotation>> Operations::transcriptWordsOf (const DocumentState& state)
    {
        // An empty lane counts as no transcript, so callers have just null to test for. The words
        // are copied, which lets the result outlive the state they came from.
        if (auto* lane = state.annotations.findLane (AnnotationLane::Kind::transcript, 0))
            if (! lane->items.empty())
                return std::make_shared<const std::vector<Annotation>> (lane->items);
        return {};
    }

    namespace
    {
        MadeChange performing (DocumentState state)
        {
            MadeChange made;
            // Applying replaces the document's whole state, so the state given here must be
            // complete: a copy of the snapshot with the results in it, not just the parts that
            // changed. Holding it by shared pointer means that copying the apply function doesn't
            // copy the state.
            made.apply = [shared = std::make_shared<const DocumentState> (std::move (state))] (Document& document,
                                                                                              const juce::String& name, juce::String&)
            {
                document.perform (name, *shared, document.getSelection());
                return true;
            };
            return made;
        }
    }

    Change Operations::guessTempo (juce::Range<juce::int64> range, bool fromSelection, const juce::String& name,
                                   const juce::String& scriptLine)
    {
        Change change;
        change.name = name;
        change.scriptLine = scriptLine;
        change.progressTitle = tr ("Finding the Tempo...");
        change.make = [range, fromSelection] (const DocumentState& snapshot, const ProgressCallback& progress,
                                              juce::String&) -> std::optional<MadeChange>
        {
            const auto beat = TempoEstimator::guess (snapshot.audio, range, progress);
            // A cancel has to be told apart from a missing beat first, or it would show the
            // message about not finding a tempo. The callback may be null, and then there is no
            // cancel to test.
            if (progress && ! progress (1.0))
                return {};
            MadeChange made;
            made.nothingTitle = tr ("Unable to Find the Tempo");
            made.nothingToDo = fromSelection
                                   ? tr ("Varn couldn't find a steady beat in the selection. Type the tempo in the Inspector's File section instead.")
                                   : tr ("Varn couldn't find a steady beat in the first minute. Type the tempo in the Inspector's File section instead.");
            // Without a beat, apply stays unset and the texts above explain why. The beats per bar
            // come from the snapshot, since the guess supplies just the tempo and the position of
            // the first beat.
            if (beat)
                made.apply = [found = *beat, bar = snapshot.beatsPerBar] (Document& document, const juce::String&, juce::String&)
                {
                    document.setTempo (found.tempo, bar, found.position);
                    return true;
                };
            return made;
        };
        return change;
    }

    Change Operations::reAnalyze (const juce::String& name, std::shared_ptr<juce::String> chordsError)
    {
        Change change;
        change.name = name;
        change.progressTitle = tr ("Re-Analyzing...");
        change.make = [chordsError] (const DocumentState& snapshot, const ProgressCallback& progress,
                                     juce::String&) -> std::optional<MadeChange>
        {
            const auto words = transcriptWordsOf (snapshot);
            AnalyzeOnOpen::Settings settings;
            settings.findTempo = settings.findSongStructure = settings.findChords = settings.replaceExisting = true;
            settings.transcriptWords = words.get();
            // A raw pointer, null when the caller passed none. The lambda holds its own share of
            // the string, so it stays valid for the whole search.
            settings.error = chordsError.get();
            auto found = AnalyzeOnOpen::find (snapshot, settings, progress);
            if (progress && ! progress (1.0))
                return {};
            // An empty MadeChange means nothing to do; returning none here would look like the
            // cancel above.
            if (! found)
                return MadeChange {};
            return performing (std::move (*found));
        };
        return change;
    }

    Change Operations::findSongStructure (juce::Range<juce::int64> range, const juce::String& name)
    {
        Change change;
        change.name = name;
        change.progressTitle = tr ("Finding Song Structure...");
        change.make = [range] (const DocumentState& snapshot, const ProgressCallback& progress,
                               juce::String& error) -> std::optional<MadeChange>
        {
            auto span = range;
            // At 48 kHz the limit is 480000 samples, so a five second selection of 240000, or an
            // empty one, widens to the whole audio.
            if ((double) span.getLength() < snapshot.audio.getSampleRate() * 10.0)
                span = { 0, std::max<juce::int64> (0, snapshot.audio.getLength()) };
            const auto words = transcriptWordsOf (snapshot);
            const auto helper = SystemMusicAnalysis::analyse (snapshot.audio, span, progressSlice (progress, 0.0, 0.4));
            SongStructure::Settings settings;
            settings.tempo = snapshot.tempo;
            settings.firstBeat = snapshot.firstBeat;
            settings.beatsPerBar = snapshot.beatsPerBar;
            settings.transcriptWords = words.get();
            // Points into the local optional, which must live until the analysis below is done.
            // When the system analysis gives nothing, the pointer is null and the analysis below
            // reports over the caller's whole progress instead of a slice.
            settings.system = helper ? &*helper : nullptr;
            const auto sections = SongStructure::analyse (snapshot.audio, span, settings,
                                                          helper ? progressSlice (progress, 0.4, 0.6) : progress);
            if (progress && ! progress (1.0))
                return {};
            // Returning here, before any region is removed, means a search that finds nothing
            // leaves the earlier sections in place. The cancel test above comes first so that a
            // cancel sets no error.
            if (sections.empty())
            {
                error = tr ("Varn couldn't find a steady beat to find the sections by. It needs at least ten seconds of music with a beat.");
                return {};
            }
            auto state = snapshot;
            // Loops over the snapshot's regions while removing from the copy, so the list being
            // walked doesn't change. Earlier sections are recognised by name alone: a region added
            // by hand goes too if kindOf knows its name, and regions with other names stay.
            for (auto& region : snapshot.markers.regions)
                if (SongStructure::kindOf (region.name) != SongStructure::none)
                    state.markers.removeRegion (region.id);
            for (auto& s : sections)
                state.markers.addRegion ({ s.start, s.end }, s.name);
            return performing (std::move (state));
        };
        return change;
    }
}
