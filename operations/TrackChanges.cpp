/*
 * Mixes several tracks into one, or turns the whole document into main audio with another channel
 * count. Both builders put the rendering into make, which works from a snapshot and the mixer
 * settings copied at build time, and leave apply to hand the finished audio to the Document. The
 * scratch space is captured by reference and must outlive the Change.
 */
#include "operations/TrackChanges.h"

#include "audio/Mix.h"
#include "document/Document.h"
#include "document/DocumentEdits.h"
#include "document/Localization.h"
#include "processing/ChannelConversion.h"

namespace varn
{
    Change Operations::combineTracks (std::vector<int> sources, std::map<int, TrackControls> mixer, ScratchSpace& scratch,
                                      const juce::String& name)
    {
        Change change;
        change.name = name;
        change.make = [sources, mixer, &scratch] (const DocumentState& snapshot, const ProgressCallback& progress,
                                                  juce::String& error) -> std::optional<MadeChange>
        {
            auto mix = Mix::renderTracks (snapshot, mixer, sources, scratch, progress, error);
            if (! mix)
                return {};
            MadeChange made;
            // The step name is left unnamed because the document's combineTracks takes none.
            made.apply = [sources, mix = std::move (*mix)] (Document& document, const juce::String&, juce::String& failure)
            {
                return document.combineTracks (sources, mix, failure);
            };
            return made;
        };
        return change;
    }

    Change Operations::convertChannelCount (int channels, int keep, std::map<int, TrackControls> mixer, ScratchSpace& scratch,
                                            const juce::String& name, const juce::String& scriptLine)
    {
        Change change;
        change.name = name;
        change.scriptLine = scriptLine;
        change.make = [channels, keep, mixer, &scratch] (const DocumentState& snapshot, const ProgressCallback& progress,
                                                         juce::String& error) -> std::optional<MadeChange>
        {
            std::optional<EditList> audio = snapshot.audio;
            // The mix is rendered only when tracks exist or the mixer alters the main audio;
            // otherwise the snapshot's own audio goes straight to conversion. Rendering reports
            // into the first half of the progress, so without it the reports start at the half-way
            // mark.
            if (! snapshot.tracks.empty() || ! Mix::isMainOnly (snapshot, mixer))
                audio = Mix::render (snapshot, mixer, scratch, progressSlice (progress, 0.0, 0.5));
            const auto rest = progressSlice (progress, 0.5, 0.5);
            std::optional<EditList> converted;
            // A negative keep converts to the wanted channel count. Otherwise channels is ignored
            // and keep is a zero-based index: on stereo audio, 1 extracts the second channel,
            // while 2 is out of range and leaves converted empty, which ends as a failure below. A
            // failed mix ends there too.
            if (audio && keep < 0)
                converted = convertChannels (*audio, channels, scratch, rest, snapshot.channelNames);
            else if (audio && keep < audio->getNumChannels())
                converted = extractChannels (*audio, { 0, std::max<juce::int64> (audio->getLength(), 0) }, { keep }, scratch, rest);
            if (! converted)
            {
                // The message is set only if reportProgress returns true. If it returns false,
                // make still returns nothing but leaves the error text as it was.
                if (reportProgress (progress, 0.0))
                    error = tr ("Varn couldn't convert the audio. The scratch disk may be full.");
                return {};
            }
            MadeChange made;
            made.apply = [converted = std::move (*converted)] (Document& document, const juce::String& stepName, juce::String&)
            {
                document.replaceWithMixdown (converted, stepName, false);
                return true;
            };
            return made;
        };
        return change;
    }
}
