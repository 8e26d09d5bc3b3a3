/*
 * Makes markers and regions from a tempo or from sounds found in the audio. Each Change does its
 * work in make, on a snapshot: it copies the snapshot's markers, adds the new ones and hands the
 * finished list to an apply step. Both apply steps go through commitMarkers, which swaps that list
 * into the document. Past 10,000 results, make fails with a message before a list is built.
 */
#include "operations/MarkerChanges.h"

#include "document/Document.h"
#include "document/Localization.h"
#include "processing/repair/FoundMarkers.h"
#include "processing/repair/Threshold.h"
#include "processing/repair/TrackFinder.h"

#include <cmath>

namespace varn
{
    namespace
    {
        const char* const tooMany = "That's more than 10,000 markers: make them further apart.";

        /** The markers put in as one step, the selection kept. */
        bool commitMarkers (Document& document, MarkerList markers, const juce::String& name)
        {
            // Starts from the document's current state and replaces its marker list whole. The
            // list passed in must therefore already hold the markers to keep, which is why callers
            // add to a copy of the existing ones.
            auto state = *document.getState();
            state.markers = std::move (markers);
            document.perform (name, std::move (state), document.getSelection());
            return true;
        }
    }

    Change Operations::markersFromTempo (double bpm, double beats, juce::Range<juce::int64> range, const juce::String& name,
                                         const juce::String& scriptLine)
    {
        Change change;
        change.name = name;
        change.scriptLine = scriptLine;
        change.make = [bpm, beats, range] (const DocumentState& snapshot, const ProgressCallback&,
                                           juce::String& error) -> std::optional<MadeChange>
        {
            if (bpm < 20.0 || beats <= 0.0)
            {
                error = tr ("That's not a tempo.");
                return {};
            }
            const auto rate = snapshot.audio.getSampleRate();
            auto span = range;
            if (span.isEmpty())
            {
                const auto end = std::max<juce::int64> (0, snapshot.audio.getLength());
                // The document's first beat is used just when the tempos agree within 0.05 bpm:
                // with a document at 120, asking for 120.04 starts at its first beat and asking
                // for 121 starts at 0. The clamp keeps a first beat outside the audio from giving
                // a reversed span.
                const auto start = std::abs (snapshot.tempo - bpm) < 0.05 ? std::clamp<juce::int64> (snapshot.firstBeat, 0, end)
                                                                          : juce::int64 (0);
                span = { start, end };
            }
            const auto spacing = 60.0 / bpm * beats * rate;
            // Must run before the loop below, which would never end with a spacing of zero. The
            // negated test also catches a NaN, which passes the tempo check above. At 120 bpm, 4
            // beats and 48 kHz the spacing is 96000 samples, so ten minutes come to 300 markers.
            if (! (spacing > 0.0) || (double) span.getLength() / spacing > 10000.0)
            {
                error = tr (tooMany);
                return {};
            }
            auto markers = snapshot.markers;
            int bar = 0;
            // The position keeps its fraction and is rounded just for the marker, so rounding
            // errors don't add up. At 130 bpm, 1 beat and 44.1 kHz the spacing is about 20353.85:
            // the fourth beat after the start falls at 81415, where a rounded spacing would give
            // 81416. The end of the span is exclusive.
            for (double p = (double) span.getStart(); p < (double) span.getEnd(); p += spacing)
                markers.addMarker ((juce::int64) std::llround (p), beats >= 2.0 ? "Bar " + juce::String (++bar) : juce::String(), true);
            MadeChange made;
            made.apply = [markers] (Document& document, const juce::String& stepName, juce::String&)
            {
                return commitMarkers (document, markers, stepName);
            };
            return made;
        };
        return change;
    }

    std::optional<double> Operations::suggestedTempo (const DocumentState& state, juce::Range<juce::int64> range)
    {
        if (state.tempo > 0.0)
            return state.tempo;
        const auto minute = (juce::int64) (60.0 * state.audio.getSampleRate());
        // Limits the guess to a minute, 2,880,000 samples at 48 kHz, or to the whole range when
        // that is shorter.
        const juce::Range<juce::int64> first (range.getStart(), range.getStart() + std::min (range.getLength(), minute));
        if (const auto tempo = Threshold::guessTempo (state.audio, first))
            return std::round (*tempo * 10.0) / 10.0;   // halves away from zero
        return {};
    }

    Change Operations::findSounds (bool tracks, const juce::NamedValueSet& values, juce::Range<juce::int64> range,
                                   const juce::String& name, const juce::String& scriptLine)
    {
        Change change;
        change.name = name;
        change.scriptLine = scriptLine;
        change.progressTitle = tracks ? tr ("Finding Tracks...") : tr ("Finding Sounds...");
        change.make = [tracks, values, range] (const DocumentState& snapshot, const ProgressCallback& progress,
                                               juce::String& error) -> std::optional<MadeChange>
        {
            std::vector<juce::Range<juce::int64>> found;
            if (tracks)
            {
                TrackFinder::Settings settings;
                settings.level = (float) (double) values["level"];
                settings.silenceSeconds = values["silence"];
                settings.shortestSeconds = values["shortest"];
                found = TrackFinder::find (snapshot.audio, range, settings, progress);
            }
            else
            {
                Threshold::Settings settings;
                settings.level = (float) (double) values["level"];
                settings.gapMs = values["gap"];
                found = Threshold::find (snapshot.audio, range, settings, progress);
            }
            // Comes before the results are looked at, so a cancel ends with no error text and
            // isn't taken for a search that found nothing.
            if (! reportProgress (progress, 1.0))
                return {};
            if (found.size() > 10000)
            {
                error = tr ("That's more than 10,000: raise the threshold, or make the gap longer.");
                return {};
            }
            MadeChange made;
            made.nothingTitle = tracks ? tr ("No Tracks Found") : tr ("No Sounds Found");
            made.nothingToDo = tracks ? tr ("Varn didn't find any sound between silences. Try a higher silence level.")
                                      : tr ("Nothing rises above the threshold. Try a lower level.");
            // With no apply step set, the result carries just the texts above, and the marker list
            // is left alone.
            if (found.empty())
                return made;
            auto markers = snapshot.markers;
            // The flag is true just for a sound search whose "kind" is 0; a value missing from the
            // set also reads as 0. A track search passes false whatever the form holds.
            addFoundMarkers (markers, found, ! tracks && (int) values["kind"] == 0, tracks ? "Track" : "Sound");
            made.apply = [markers] (Document& document, const juce::String& stepName, juce::String&)
            {
                return commitMarkers (document, markers, stepName);
            };
            return made;
        };
        return change;
    }
}
