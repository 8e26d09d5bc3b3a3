/*
 * Runs the script steps that add, move, rename and delete markers, regions and the loop, and those
 * that look for sounds, the peak or the tempo. Several edits follow one pattern: copy the markers
 * out of the document's state, change the copy, then hand it to commitMarkers, so a step that
 * fails on the way changes nothing. Others hand an operation to runChange or call the document
 * directly. Where a step uses selectionOrAll for its range, the selection itself is still
 * consulted to word the message.
 */
#include "document/Localization.h"
#include "operations/MarkerChanges.h"
#include "operations/MusicChanges.h"
#include "processing/AudioTools.h"
#include "script/RunnerSteps.h"
#include "script/Script.h"

#include <cmath>

namespace varn
{
    using namespace scriptdetail;

    namespace
    {
        // Kept as plain text and passed through tr() where it is used.
        const char* const tooMany = "That's more than 10,000 markers: make them further apart.";
    }

    //==============================================================================
    bool scriptdetail::singleMarker (const RunnerStep& run)
    {
        // The start of the selection is the default; a "time" in the step replaces it.
        auto position = run.selection.getStart();
        if (run.has ("time"))
        {
            // No message is set here when the time can't be read, so readTime has to supply it.
            const auto time = run.readTime ("time");
            if (! time)
                return false;
            position = *time;
        }
        run.document.addMarker (position, run.textOf ("name"));
        return true;
    }

    bool scriptdetail::regionOrLoop (const RunnerStep& run)
    {
        const auto loop = run.step.action == "loop";
        // A written start and end take the place of the selection. The emptiness test comes after
        // that choice, so it covers both sources.
        auto range = run.selection;
        if (run.has ("from"))
        {
            const auto read = run.readRange();
            if (! read)
                return false;
            range = *read;
        }
        if (range.isEmpty())
            return run.fail (loop ? tr ("A loop needs a selection, or a start and end: {0}.", "\"loop 0:10 to 0:20\"")
                                  : tr ("A region needs a selection, or a start and end: {0}.", "\"region 0:10 to 0:20\""));
        // Setting a loop goes in with its own undo-style label and plays forward, while a region
        // takes the step's "name" instead.
        if (loop)
            run.document.setLoop (Loop { range, Loop::forward }, tr ("Loop This Selection"));
        else
            run.document.addRegion (range, run.textOf ("name"));
        return true;
    }

    bool scriptdetail::intervalMarkers (const RunnerStep& run)
    {
        const auto written = run.textOf ("interval");
        const auto interval = Script::parseTime (written, run.rate, {});
        // An interval under one sample is refused, which also keeps the division below from
        // dividing by zero and the loop from standing still.
        if (! interval || *interval < 1)
            return run.fail (tr ("\"{0}\" isn't a length.", written));
        // Whole-number division is enough for the limit: with a quotient of 10,000 the loop below
        // adds at most 10,000 markers, because it starts one interval in and stops before the end.
        if (run.length / *interval > 10000)
            return run.fail (tr (tooMany));
        auto markers = run.document.getState()->markers;
        bool added = false;
        // No marker goes at the start or exactly at the end. With 480,000 samples and an interval
        // of 48,000, markers land at 48,000 up to 432,000, nine in all. An interval as long as the
        // audio or longer adds none, and the step then succeeds without a commit.
        for (auto p = *interval; p < run.length; p += *interval, added = true)
            markers.addMarker (p, {}, true);
        return ! added || run.commitMarkers (std::move (markers));
    }

    bool scriptdetail::tempoMarkers (const RunnerStep& run)
    {
        return run.runChange (Operations::markersFromTempo (run.numberOf ("bpm", 0.0), run.numberOf ("beats", 0.0), run.selection,
                                                            run.text, run.text));
    }

    // Turns each marker into a region reaching to the next one, and the last into a region
    // reaching to the end of the audio. Markers at 0, 100, 100 and 250 in 400 samples give 0 to
    // 100, 100 to 250 and 250 to 400. Audio before the first marker gets no region.
    bool scriptdetail::regionsFromMarkers (const RunnerStep& run)
    {
        auto markers = run.document.getState()->markers;
        if (markers.markers.empty())
            return run.fail (tr ("There are no markers to make regions from."));
        // Must come before the copy below, since each end is taken from the next marker in the
        // list.
        markers.sortMarkers();
        // A separate copy, because the last loop removes markers from the original list while
        // walking this one.
        const auto old = markers.markers;
        for (size_t i = 0; i < old.size(); ++i)
        {
            const auto end = i + 1 < old.size() ? old[i + 1].position : run.length;
            // A last marker beyond the end of the audio would give a range running backwards; the
            // maximum makes it empty, and it is skipped.
            const Range range (old[i].position, std::max (old[i].position, end));
            // The number in a made-up name is the marker's place in the list, so a skipped marker
            // leaves a gap: in the example above the unnamed ones become 1, 3 and 4.
            if (! range.isEmpty())
                markers.addRegion (range, old[i].name.isNotEmpty() ? old[i].name : tr ("Region") + " " + juce::String ((int) i + 1));
        }
        for (const auto& m : old)
            markers.removeMarker (m.id);
        return run.commitMarkers (std::move (markers));
    }

    bool scriptdetail::deleteExceptAudio (const RunnerStep& run)
    {
        auto markers = run.document.getState()->markers;
        // A count of zero is reported as a failure, so no unchanged set of markers is committed.
        if (markers.removeAllIn (run.selectionOrAll) == 0)
            return run.fail (run.selection.isEmpty() ? tr ("There are no markers, regions or loop to delete.")
                                                     : tr ("There are no markers, regions or loop in the selection to delete."));
        return run.commitMarkers (std::move (markers));
    }

    bool scriptdetail::nudgeMarkers (const RunnerStep& run)
    {
        // The text is a number, a space and a unit. At 48,000 Hz "10 ms" is 480 samples, "0.5 s"
        // is 24,000 and "-5 samples" is -5. Any unit other than "samples" or "s" counts as
        // milliseconds.
        const auto by = run.textOf ("by");
        const auto number = by.upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
        const auto unit = by.fromFirstOccurrenceOf (" ", false, false).trim();
        const auto samples = unit == "samples" ? number : unit == "s" ? number * run.rate : number * run.rate * 0.001;
        const auto offset = (int64) std::round (samples);   // halves away from zero
        if (run.document.nudgeMarkers (run.selectionOrAll, offset, run.text))
            return true;
        return run.fail (run.selection.isEmpty() ? tr ("There are no markers, regions or loop to nudge.")
                                                 : tr ("There are no markers, regions or loop in the selection to nudge."));
    }

    bool scriptdetail::renameMarkers (const RunnerStep& run)
    {
        const auto what = run.textOf ("what");
        const auto containing = run.textOf ("containing");
        const auto from = run.has ("from") ? run.textOf ("from") : juce::String ("1");
        const auto range = run.selectionOrAll;
        // Both ends of the range count, so a marker exactly at the end of the selection is
        // included. A region is judged by its start alone, and an empty "containing" lets every
        // name through.
        const auto qualifies = [&] (int64 position, const juce::String& name)
        {
            return position >= range.getStart() && position <= range.getEnd()
                && (containing.isEmpty() || name.containsIgnoreCase (containing));
        };

        // Puts markers and regions into one list so that they share a single run of numbers; the
        // flag tells which kind of id it is.
        struct Candidate { int64 position; int id; bool region; };
        std::vector<Candidate> candidates;
        const auto state = run.document.getState();
        if (what.contains ("markers"))
            for (auto& m : state->markers.markers)
                if (qualifies (m.position, m.name))
                    candidates.push_back ({ m.position, m.id, false });
        if (what.contains ("regions"))
            for (auto& r : state->markers.regions)
                if (qualifies (r.range.getStart(), r.name))
                    candidates.push_back ({ r.range.getStart(), r.id, true });
        // Numbers follow position in time. The sort is stable and markers were collected first, so
        // a marker comes before a region that starts at the same place.
        std::stable_sort (candidates.begin(), candidates.end(),
                          [] (const Candidate& a, const Candidate& b) { return a.position < b.position; });

        if (candidates.empty())
        {
            const auto kinds = what.contains ("markers") && what.contains ("regions") ? tr ("markers and regions")
                             : what.contains ("regions") ? tr ("regions") : tr ("markers");
            const auto selected = ! run.selection.isEmpty();
            if (containing.isEmpty())
                return run.fail (selected ? tr ("There are no {0} in the selection to rename.", kinds)
                                          : tr ("There are no {0} to rename.", kinds));
            return run.fail (selected ? tr ("There are no {0} named with \"{1}\" in the selection to rename.", kinds, containing)
                                      : tr ("There are no {0} named with \"{1}\" to rename.", kinds, containing));
        }
        auto markers = state->markers;
        for (size_t i = 0; i < candidates.size(); ++i)
        {
            // The index counts only what qualified, so the numbering has no gaps for items that
            // were passed over.
            const auto newName = Script::numberedName (run.textOf ("name"), from, (int) i);
            if (candidates[i].region)
                markers.renameRegion (candidates[i].id, newName);
            else
                markers.renameMarker (candidates[i].id, newName);
        }
        return run.commitMarkers (std::move (markers));
    }

    //==============================================================================
    bool scriptdetail::findSounds (const RunnerStep& run)
    {
        const auto values = Script::getCommandForm (run.step.action).fromStep (run.step);
        // Two actions share this operation; the first argument is true for "define tracks".
        return run.runChange (Operations::findSounds (run.step.action == "define tracks", values, run.selectionOrAll, run.text, run.text));
    }

    bool scriptdetail::findPeak (const RunnerStep& run)
    {
        const auto state = run.document.getState();
        const auto peak = AudioTools::findPeak (state->audio, run.selectionOrAll, run.progress);
        // With no peak, the step still succeeds when reportProgress returns true, leaving the
        // selection alone and adding no note. Otherwise it fails with an empty message.
        if (! peak)
            return reportProgress (run.progress, 1.0) || run.fail ({});
        // An empty range puts the cursor on the peak without selecting any audio.
        run.document.setSelection (Range::emptyRange (peak->samplePosition));
        const auto magnitude = std::abs ((double) peak->sampleValue);
        // A sample of 0.5 gives 20 * log10 (0.5), about -6.02 dB. Zero has no logarithm, so it and
        // any value that isn't finite are shown as the floor of -144.
        const auto level = magnitude > 0.0 && std::isfinite (magnitude) ? std::max (-144.0, 20.0 * std::log10 (magnitude)) : -144.0;
        run.note (tr ("Peak: {0} dBFS at {1} s, in {2}", juce::String (level, 2), juce::String ((double) peak->samplePosition / run.rate, 3),
                      state->getChannelName (peak->channel)));
        return true;
    }

    bool scriptdetail::guessTempo (const RunnerStep& run)
    {
        const auto fromSelection = ! run.selection.isEmpty();
        // Tells a run that found no steady beat apart from one that failed: the operation can
        // succeed and still leave text here.
        juce::String nothing;
        if (! Operations::run (run.document, Operations::guessTempo (run.selectionOrAll, fromSelection, run.text, run.text), {},
                               run.error, &nothing))
            return false;
        if (nothing.isEmpty())
        {
            auto bpm = juce::String (run.document.getState()->tempo, 1);
            // Zeros go first, then the point: "120.0" becomes "120." and then "120", while "92.5"
            // stays. The point stops the first trim from eating the zero of 120.
            bpm = bpm.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
            run.note (fromSelection ? tr ("Tempo: about {0} beats a minute (from the selection)", bpm)
                                    : tr ("Tempo: about {0} beats a minute (from the first minute)", bpm));
        }
        else
            run.note (fromSelection ? tr ("Tempo: no steady beat found in the selection")
                                    : tr ("Tempo: no steady beat found in the first minute"));
        return true;
    }
}
