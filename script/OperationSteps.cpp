/*
 * Runs the script steps that place, shift or rename markers and regions. runOperationStep picks
 * one helper from the step's action and parameters. Each helper reads its values from the step and
 * either refuses with a translated reason before the document is touched, or works out the new
 * markers. The helpers that add or rename edit a copy of the marker list and hand it to commit,
 * while nudging is left to the document itself. Callers ask isOperationStep first, because the
 * dispatch ends in a catch-all.
 */
#include "script/OperationSteps.h"

#include "document/Document.h"
#include "effects/repair/Threshold.h"
#include "effects/repair/TrackFinder.h"
#include "script/Script.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Range = juce::Range<int64>;

        // Puts a finished marker list into the document through a single perform call, so however
        // many markers were added or renamed, they are undone together under text. The result is
        // true so that helpers can end with it.
        bool commit (Document& document, MarkerList markers, const juce::String& text)
        {
            // A copy of the whole state: the document's current one stays as it is, and whatever
            // isn't a marker is carried over unchanged.
            auto state = *document.getState();
            state.markers = std::move (markers);
            document.perform (text, std::move (state), document.getSelection());
            return true;
        }

        // Places markers a number of beats apart at the step's tempo, through the selection or,
        // without one, to the end of the audio.
        bool tempoMarkers (Document& document, const ScriptStep& step, const juce::String& text, juce::String& error)
        {
            const auto bpm = scriptdetail::numberIn (step, "bpm", 0.0);
            const auto beats = scriptdetail::numberIn (step, "beats", 0.0);
            // Both values go into the spacing. The tempo is a divisor and beats must be above
            // zero, or the loop below would never move forward.
            if (bpm < 20.0 || beats <= 0.0)
            {
                error = TRANS ("That's not a tempo.");
                return false;
            }
            const auto state = document.getState();
            const auto rate = state->audio.getSampleRate();
            auto span = document.getSelection();
            if (span.isEmpty())
            {
                const auto end = state->audio.getLength();
                // Without a selection the grid starts on the document's first beat, but only when
                // its own tempo is within 0.05 of the step's: with 120.0 stored, 120.04 uses the
                // first beat and 121 starts at 0. The cap at the end keeps a first beat beyond the
                // audio from turning the span round.
                const auto start = std::abs (state->tempo - bpm) < 0.05 ? std::min (state->firstBeat, end) : int64 (0);
                span = { std::max<int64> (0, start), end };
            }
            // Samples between markers, kept as a fraction: 120 bpm with 4 beats at 44100 Hz is 60
            // / 120 * 4 * 44100 = 88200.
            const auto spacing = 60.0 / bpm * beats * rate;
            if (spacing <= 0.0 || (double) span.getLength() / spacing > 10000.0)
            {
                error = TRANS ("That's more than 10,000 markers: make them further apart.");
                return false;
            }
            auto markers = state->markers;
            int bar = 0;
            // The position is rounded for each marker while p keeps its fraction, so rounding
            // doesn't add up: at 130 bpm, 1 beat and 44100 Hz the spacing is 20353.846, and ten
            // steps on the marker is at 203538, not 203540. Markers two or more beats apart are
            // numbered as bars, closer ones get no name. The span's end gets no marker.
            for (double p = (double) span.getStart(); p < (double) span.getEnd(); p += spacing)
                markers.addMarker ((int64) std::llround (p), beats >= 2.0 ? "Bar " + juce::String (++bar) : juce::String(), true);
            return commit (document, std::move (markers), text);
        }

        // Places unnamed markers at multiples of the interval over the whole audio; the selection
        // plays no part.
        bool intervalMarkers (Document& document, const ScriptStep& step, const juce::String& text, juce::String& error)
        {
            const auto state = document.getState();
            const auto length = state->audio.getLength();
            const auto written = step.params["interval"].toString();
            const auto interval = Script::parseTime (written, state->audio.getSampleRate(), {});
            // An interval below one sample is refused: it would divide by zero in the next check
            // or keep the loop from advancing.
            if (! interval || *interval < 1)
            {
                error = TRANS ("\"{0}\" isn't a length.").replace ("{0}", written);
                return false;
            }
            if (length / *interval > 10000)
            {
                error = TRANS ("That's more than 10,000 markers: make them further apart.");
                return false;
            }
            auto markers = state->markers;
            // Starts one interval in, so position 0 gets no marker, nor does the very end: 10 s at
            // 48000 Hz with a 3 s interval gives 144000, 288000 and 432000.
            for (auto p = *interval; p < length; p += *interval)
                markers.addMarker (p, {}, true);
            // Nothing new, for instance when the audio is shorter than the interval, counts as
            // success but leaves no empty undo step.
            if (markers == state->markers)
                return true;
            return commit (document, std::move (markers), text);
        }

        // Shifts what lies in the selection, or in everything without one, by a signed length such
        // as "-10 ms". The document does the move and its own undo step; false from it is reported
        // as nothing to nudge.
        bool nudge (Document& document, const ScriptStep& step, const juce::String& text, juce::String& error)
        {
            const auto by = step.params["by"].toString();
            const auto number = by.upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
            const auto unit = by.fromFirstOccurrenceOf (" ", false, false).trim();
            const auto rate = document.getState()->audio.getSampleRate();
            // Any unit other than "samples" and "s", even a missing one, is read as milliseconds:
            // "-10 ms" at 48000 Hz is -10 * 48000 * 0.001 = -480 samples.
            const auto samples = unit == "samples" ? number : unit == "s" ? number * rate : number * rate * 0.001;
            const auto offset = (int64) std::round (samples);   // halves away from zero
            if (document.nudgeMarkers (document.getSelectionOrAll(), offset, text))
                return true;
            error = document.getSelection().isEmpty() ? TRANS ("There are no markers, regions or loop to nudge.")
                                                      : TRANS ("There are no markers, regions or loop in the selection to nudge.");
            return false;
        }

        // Gives markers, regions or both a numbered name in order of position. The matches are
        // collected and sorted first, then renamed by id in a copy of the list.
        bool rename (Document& document, const ScriptStep& step, const juce::String& text, juce::String& error)
        {
            const auto what = step.params["what"].toString();
            const auto containing = step.params["containing"].toString();
            const auto name = step.params["name"].toString();
            const auto from = step.params.contains ("from") ? step.params["from"].toString() : juce::String ("1");
            const auto range = document.getSelectionOrAll();
            // The end counts as inside, so a marker exactly on the selection's end is renamed too.
            // A region is judged by its start alone.
            const auto inRange = [&range] (int64 p) { return p >= range.getStart() && p <= range.getEnd(); };
            const auto matches = [&containing] (const juce::String& n)
            {
                return containing.isEmpty() || n.containsIgnoreCase (containing);
            };

            struct Candidate { int64 position; int id; bool region; };
            std::vector<Candidate> candidates;
            const auto state = document.getState();
            if (what.contains ("markers"))
                for (auto& m : state->markers.markers)
                    if (inRange (m.position) && matches (m.name))
                        candidates.push_back ({ m.position, m.id, false });
            if (what.contains ("regions"))
                for (auto& r : state->markers.regions)
                    if (inRange (r.range.getStart()) && matches (r.name))
                        candidates.push_back ({ r.range.getStart(), r.id, true });
            // Markers and regions share one numbering, so they are sorted together. The stable
            // sort keeps a marker ahead of a region at the same position, since markers were
            // collected first.
            std::stable_sort (candidates.begin(), candidates.end(),
                              [] (const Candidate& a, const Candidate& b) { return a.position < b.position; });

            if (candidates.empty())
            {
                const auto word = what.contains ("markers") && what.contains ("regions") ? TRANS ("markers and regions")
                                : what.contains ("regions") ? TRANS ("regions") : TRANS ("markers");
                const auto selected = ! document.getSelection().isEmpty();
                const auto message = containing.isEmpty()
                    ? (selected ? TRANS ("There are no {0} in the selection to rename.") : TRANS ("There are no {0} to rename."))
                    : (selected ? TRANS ("There are no {0} named with \"{1}\" in the selection to rename.")
                                : TRANS ("There are no {0} named with \"{1}\" to rename."));
                // The searched text goes in last, so a "{0}" typed in it is not replaced by the
                // word.
                error = message.replace ("{0}", word).replace ("{1}", containing);
                return false;
            }
            auto markers = state->markers;
            for (size_t i = 0; i < candidates.size(); ++i)
            {
                // The index runs from 0 over the sorted candidates, so the first in time takes the
                // number in from.
                const auto newName = Script::numberedName (name, from, (int) i);
                if (candidates[i].region)
                    markers.renameRegion (candidates[i].id, newName);
                else
                    markers.renameMarker (candidates[i].id, newName);
            }
            return commit (document, std::move (markers), text);
        }

        // Searches the audio for songs or for single sounds and marks what it finds. Both searches
        // return ranges, so the limit, the naming and the commit are shared.
        bool findSounds (Document& document, const ScriptStep& step, const juce::String& text,
                         const ProgressCallback& progress, juce::String& error)
        {
            const auto tracks = step.action == "define tracks";
            const auto state = document.getState();
            const auto range = document.getSelectionOrAll();
            std::vector<Range> found;
            if (tracks)
            {
                TrackFinder::Settings settings;
                settings.level = (float) scriptdetail::numberIn (step, "level", -50.0);
                settings.silenceSeconds = scriptdetail::numberIn (step, "silence", 2.0);
                settings.shortestSeconds = scriptdetail::numberIn (step, "shortest", 10.0);
                found = TrackFinder::find (state->audio, range, settings, progress);
            }
            else
            {
                Threshold::Settings settings;
                settings.level = (float) scriptdetail::numberIn (step, "level", -24.0);
                settings.gapMs = scriptdetail::numberIn (step, "gap", 200.0);
                found = Threshold::find (state->audio, range, settings, progress);
            }
            // A false answer here ends the step before any marker is added, and error is left as
            // it was.
            if (! reportProgress (progress, 1.0))
                return false;
            if (found.size() > 10000)
            {
                error = TRANS ("That's more than 10,000: raise the threshold, or make the gap longer.");
                return false;
            }
            // Finding nothing is a success without an undo step, so a script goes on.
            if (found.empty())
                return true;

            auto markers = state->markers;
            // Tracks become regions whatever the step says. Sounds become markers at their starts
            // unless kind is "regions", which keeps their ends as well.
            const auto asMarkers = ! tracks && step.params["kind"].toString() != "regions";
            const auto base = tracks ? juce::String ("Track ") : juce::String ("Sound ");
            for (size_t i = 0; i < found.size(); ++i)
            {
                const auto name = base + juce::String ((int) i + 1);
                if (asMarkers)
                    markers.addMarker (found[i].getStart(), name, true);
                else
                    markers.addRegion (found[i], name);
            }
            return commit (document, std::move (markers), text);
        }
    }

    //==============================================================================
    bool scriptdetail::isOperationStep (const ScriptStep& step)
    {
        // A marker step belongs here only with beats or an interval; any other marker step is
        // turned down.
        return (step.action == "marker" && (step.params.contains ("beats") || step.params.contains ("interval")))
            || step.action == "nudge markers"
            || step.action == "rename" || step.action == "threshold" || step.action == "define tracks";
    }

    bool scriptdetail::runOperationStep (Document& document, const ScriptStep& step, const juce::String& text,
                                      const ProgressCallback& progress, juce::String& error)
    {
        // The interval is tested first, so a step holding both parameters is run by its interval.
        if (step.action == "marker" && step.params.contains ("interval"))
            return intervalMarkers (document, step, text, error);
        if (step.action == "marker")
            return tempoMarkers (document, step, text, error);
        if (step.action == "nudge markers")
            return nudge (document, step, text, error);
        if (step.action == "rename")
            return rename (document, step, text, error);
        // What is left is "threshold" or "define tracks", provided isOperationStep accepted the
        // step; findSounds tells the two apart itself.
        return findSounds (document, step, text, progress, error);
    }
}
