/*
 * Turns a text description into candidate audio, then builds the change that puts a chosen
 * candidate into the document. generateVersions works from a snapshot and returns its candidates
 * without touching the document. useGenerated takes one of them and returns a Change: its make
 * step works out the range against the snapshot and picks one of three apply steps, and the edit
 * itself happens in that apply step. Placement 2 matters while generating, and placement 1 while
 * placing.
 */
#include "operations/GeneratedAudio.h"

#include "document/Clip.h"
#include "document/Document.h"
#include "processing/analysis/Generator.h"

namespace varn
{
    using int64 = juce::int64;

    bool Operations::isGeneratorInstalled()
    {
        // Checks just that the interpreter file exists; nothing is run or loaded to find out.
        return Generator::findPython().existsAsFile();
    }

    juce::String Operations::generationPrompt (const GenerationRequest& request)
    {
        const auto prompt = request.prompt.trim();
        // Trimming comes first, so a prompt of spaces alone gets the room tone text too.
        return prompt.isNotEmpty() ? prompt : juce::String ("quiet room tone, natural ambient background");
    }

    std::vector<EditList> Operations::generateVersions (const DocumentState& snapshot, juce::Range<int64> selection,
                                                        const GenerationRequest& request, int channels, int64 length,
                                                        ScratchSpace& scratch, const ProgressCallback& progress,
                                                        const std::function<void (const juce::String&)>& status, juce::String& error)
    {
        const auto& audio = snapshot.audio;
        const auto rate = audio.getSampleRate();
        float level = 0.0f;
        if (request.placement == 2)
        {
            const auto second = (int64) rate;
            const auto before = measureRms (audio, { std::max<int64> (0, selection.getStart() - second), selection.getStart() });
            const auto after = measureRms (audio, { selection.getEnd(), std::min (audio.getLength(), selection.getEnd() + second) });
            // Averages the two sides when both have sound: 0.2 and 0.1 give 0.15. When one side
            // measures zero, the larger value is the other side's level, so silence next to the
            // selection doesn't halve the target.
            level = before > 0.0f && after > 0.0f ? (before + after) * 0.5f : std::max (before, after);
        }

        Generator::Request job;
        job.prompt = generationPrompt (request);
        job.negative = "low quality, distorted, clipping";
        if (request.avoid.trim().isNotEmpty())
            job.negative << ", " << request.avoid.trim();
        job.seconds = (double) length / rate;
        job.variations = std::max (1, request.versions);
        job.steps = 100;

        auto versions = Generator().generate (job, channels, rate, length, scratch, progress, error, status);
        // The level stays 0 for the other placements, and for a fill with silence on both sides;
        // the versions then keep the level they were generated at. A version that matchLevel gives
        // no result for is also kept as it was.
        if (level > 0.0f)
            for (auto& version : versions)
                if (auto matched = matchLevel (version, level, 0.9f, scratch))
                    version = *matched;
        return versions;
    }

    Change Operations::useGenerated (EditList version, int placement, juce::Range<int64> range, const juce::String& prompt,
                                     const juce::String& name)
    {
        Change change;
        change.name = name;
        change.make = [version = std::move (version), placement, range, prompt] (const DocumentState& snapshot, const ProgressCallback&,
                                                                                juce::String&) -> std::optional<MadeChange>
        {
            const auto mainLength = snapshot.audio.getLength();
            const auto start = std::max<int64> (0, range.getStart());
            // The outer max keeps the range from turning inside out: a range of 900 to 1200 in
            // audio of 1000 becomes 900 to 1000, and one of 1100 to 1200 becomes empty at 1100.
            const auto end = std::max (start, std::min (range.getEnd(), mainLength));
            const auto placed = version.extract ({ 0, std::min (end - start, version.getLength()) });
            MadeChange made;
            if (placement == 1)
            {
                // The replaced stretch is exactly as long as the audio put there, so the new track
                // keeps the main audio's length even when the version is shorter than the range.
                const auto track = EditList::silence (version.getNumChannels(), snapshot.audio.getSampleRate(), mainLength)
                                       .replace ({ start, start + placed.getLength() }, placed);
                made.apply = [track, trackName = prompt.substring (0, 32)] (Document& document, const juce::String&, juce::String&)
                {
                    document.setSelectedTracks ({ document.addTrack (trackName, track, false) });
                    return true;
                };
            }
            else if (start < end)
                made.apply = [placed, start, end] (Document& document, const juce::String& stepName, juce::String& error)
                {
                    const auto tracks = document.getContentTracks();
                    const int target = tracks.empty() ? 0 : tracks.front();
                    return document.replaceTrackAudio ({ start, end }, { { target, placed } }, stepName, {}, error);
                };
            else
                made.apply = [version, start] (Document& document, const juce::String& stepName, juce::String& error)
                {
                    // An empty range leaves nothing in the cut copy, so the whole version is
                    // inserted here.
                    return document.paste (Clip { version, {}, {} }, { start, start }, stepName, false, error);
                };
            return made;
        };
        return change;
    }
}
