/*
 * Builds the audio repairs as changes whose make step searches or computes on a snapshot and whose
 * apply step edits the document. Click repairs, the loop crossfade and the clip mix share
 * patchChange, which turns a function that makes patches into such a change; stripSilence builds
 * its own, since it erases ranges instead of patching. The small helpers turn a selection or form
 * values into the scope, mask and settings the repairs take. Scratch space is captured by
 * reference throughout, so it has to outlive the changes.
 */
#include "operations/RepairChanges.h"

#include "document/Document.h"
#include "document/Localization.h"
#include "effects/ClickAndCrackle.h"
#include "effects/ClickRepair.h"

namespace varn
{
    using int64 = juce::int64;
    using Range = juce::Range<int64>;

    // The maker has three outcomes: no value is a failure, with any reason in error; an empty list
    // succeeds but leaves apply unset, with nothingToDo as the explanation; a list with patches
    // gives an apply that puts them in.
    Change Operations::patchChange (const juce::String& name, const juce::String& scriptLine, PatchMaker maker,
                                    const juce::String& nothingToDo)
    {
        Change change;
        change.name = name;
        change.scriptLine = scriptLine;
        change.make = [maker = std::move (maker), nothingToDo] (const DocumentState& snapshot, const ProgressCallback& progress,
                                                                juce::String& error) -> std::optional<MadeChange>
        {
            auto patches = maker (snapshot, progress, error);
            if (! patches)
                return {};
            MadeChange made;
            made.nothingToDo = nothingToDo;
            if (! patches->empty())
                made.apply = [patches = std::move (*patches)] (Document& document, const juce::String& stepName, juce::String&)
                {
                    document.patchAudio (patches, stepName);
                    return true;
                };
            return made;
        };
        return change;
    }

    // With four channels and 1 and 3 chosen the mask is false, true, false, true. With none chosen
    // all four are true, and if the choice belongs to a track all four are false.
    std::vector<bool> Operations::channelMask (const Document& document)
    {
        const auto channels = document.getState()->audio.getNumChannels();
        const auto& chosen = document.getSelectedChannels();
        // The max keeps a negative count from turning into a huge size in the cast.
        std::vector<bool> mask ((size_t) std::max (channels, 0), chosen.empty());
        if (! chosen.empty() && document.getChannelSource() == 0)
            for (auto c : chosen)
                if (juce::isPositiveAndBelow (c, channels))
                    mask[(size_t) c] = true;
        return mask;
    }

    // At 48000 Hz a selection of 500 samples is one click, 5000 is searched inside, and 20000 is
    // treated throughout.
    Operations::ClickScope Operations::clickScopeOf (Range selection, double sampleRate, bool single, bool amountGiven)
    {
        const auto length = selection.getLength();
        // Asking for a single click wins whatever the length, even with an empty selection. A
        // given amount doesn't matter to a selection this short.
        if (single || (length > 0 && (double) length <= 0.02 * sampleRate))
            return ClickScope::oneClick;
        // An amount takes effect only in the throughout repair, so giving one sends a selection of
        // this length there.
        if (length > 0 && (double) length <= 0.25 * sampleRate && ! amountGiven)
            return ClickScope::inSelection;
        return ClickScope::throughout;
    }

    Change Operations::repairClicks (ClickScope scope, Range range, std::vector<bool> mask, float amount, ScratchSpace& scratch,
                                     const juce::String& name, const juce::String& scriptLine)
    {
        // No search here: the whole range is taken as the click, so there is no hint for finding
        // nothing.
        if (scope == ClickScope::oneClick)
            return patchChange (name, scriptLine,
                                [range, mask, &scratch] (const DocumentState& snapshot, const ProgressCallback& progress, juce::String& error)
                                {
                                    const ClickRepair::Click click { range, mask };
                                    return ClickRepair::repair (snapshot.audio, { click }, scratch, progress, error);
                                });
        if (scope == ClickScope::inSelection)
            return patchChange (name, scriptLine,
                                [range, mask, &scratch] (const DocumentState& snapshot, const ProgressCallback& progress, juce::String& error)
                                {
                                    return ClickAndCrackle::repairSelected (snapshot.audio, range, mask, scratch, progress, error);
                                },
                                tr ("Varn didn't find a click in the selection. Select just the click (20 ms or less) to have it rebuilt as it is."));
        // The one branch that passes amount on; the two above ignore it.
        return patchChange (name, scriptLine,
                            [range, amount, mask, &scratch] (const DocumentState& snapshot, const ProgressCallback& progress, juce::String& error)
                            {
                                return ClickAndCrackle::repair (snapshot.audio, range, amount, mask, scratch, progress, error);
                            },
                            tr ("Varn didn't find any clicks. To find quieter ones, turn the amount up; to repair one you can see, select it and choose Repair Click."));
    }

    //==============================================================================
    Change Operations::repairClickAt (juce::int64 position, int channel, double samplesPerPixel, ScratchSpace& scratch,
                                      const juce::String& name)
    {
        return patchChange (name, {}, [position, channel, samplesPerPixel, &scratch] (const DocumentState& snapshot, const ProgressCallback&,
                                                                                   juce::String& error)
                                          -> std::optional<std::vector<AudioPatch>>
        {
            const auto& audio = snapshot.audio;
            const auto length = audio.getLength();
            // Empty audio has nothing to search or rebuild, so it ends as nothing to do and not as
            // a failure.
            if (length <= 0)
                return std::vector<AudioPatch>();
            // At 100 samples per pixel this is 300 samples either side; at 4 it would be 12, so
            // the minimum of 48 applies.
            const auto half = std::max<juce::int64> ((juce::int64) std::ceil (3.0 * samplesPerPixel), 48);
            const auto from = std::max<juce::int64> (0, position - half);
            // The end is held to the audio's length but never before from. A position far past the
            // end, such as 5000 in 1000 samples, gives an empty window and not a reversed one.
            const Range window (from, std::max (from, std::min (position + half, length)));

            ClickRepair::Settings settings;
            settings.sensitivity = 8.0f;
            settings.maxLengthMs = 2.0;
            std::optional<ClickRepair::Click> chosen;
            juce::int64 distance = 0;
            for (const auto& click : ClickRepair::find (audio, window, settings, {}))
            {
                // An empty channel list on a click stands for every channel. Otherwise the index
                // is checked first, so a channel outside the list counts as not affected.
                const bool inChannel = click.channels.empty()
                                       || (juce::isPositiveAndBelow (channel, (int) click.channels.size()) && click.channels[(size_t) channel]);
                if (! inChannel)
                    continue;
                // Distance is measured to the middle of the click: for position 1000, middles at
                // 990 and 1004 give 10 and 4, and the second is chosen. On a tie the earlier one
                // found stays, as the comparison is strict.
                const auto middle = click.range.getStart() + click.range.getLength() / 2;
                const auto d = std::abs (middle - position);
                if (! chosen || d < distance)
                {
                    chosen = click;
                    distance = d;
                }
            }
            if (! chosen)
            {
                // Zoomed out, a pixel covers at least one sample and the window could be long, so
                // nothing is rebuilt on a guess. Below 1.0 half is 48, which keeps the rebuilt
                // window to 96 samples at most.
                if (samplesPerPixel >= 1.0)
                    return std::vector<AudioPatch>();
                chosen = ClickRepair::Click { window, {} };
            }
            const auto channels = audio.getNumChannels();
            // Overwrites the channels the search reported, and the empty list of the fallback,
            // which would stand for every channel. One flag is then set, so the other channels
            // stay as they are.
            chosen->channels.assign ((size_t) std::max (channels, 0), false);
            // The channel is clamped, so 5 in stereo audio becomes 1. Without channels there is no
            // valid index and the mask stays empty.
            if (channels > 0)
                chosen->channels[(size_t) juce::jlimit (0, channels - 1, channel)] = true;
            return ClickRepair::repair (audio, { *chosen }, scratch, {}, error);
        });
    }

    StripSilence::Settings Operations::stripSilenceSettings (const juce::NamedValueSet& values)
    {
        // A value missing from the form falls back to the default beside its name: -50, 500 and
        // 100.
        StripSilence::Settings settings;
        settings.threshold = (float) (double) values.getWithDefault ("threshold", -50.0);
        settings.shortestMs = values.getWithDefault ("minimum", 500.0);
        settings.keepMs = values.getWithDefault ("keep", 100.0);
        return settings;
    }

    Change Operations::stripSilence (Range range, StripSilence::Settings settings, const juce::String& name,
                                     const juce::String& scriptLine)
    {
        Change change;
        change.name = name;
        change.scriptLine = scriptLine;
        change.progressTitle = tr ("Finding Silence...");
        change.make = [range, settings] (const DocumentState& snapshot, const ProgressCallback& progress,
                                         juce::String&) -> std::optional<MadeChange>
        {
            auto ranges = StripSilence::find (snapshot.audio, range, settings, progress);
            // Asked once the search is over and before its ranges are used: if the callback
            // answers false, they are dropped and nothing is erased.
            if (! reportProgress (progress, 1.0))
                return {};
            MadeChange made;
            made.nothingTitle = tr ("Nothing to Strip");
            made.nothingToDo = tr ("There's no silence long enough. Try a higher threshold, or a shorter silence.");
            if (! ranges.empty())
                made.apply = [ranges = std::move (ranges)] (Document& document, const juce::String& stepName, juce::String& error)
                {
                    // The ranges are positions in the snapshot, so they go over together; erasing
                    // them one by one from the front would shift the later ones.
                    return document.eraseRanges (ranges, stepName, error);
                };
            return made;
        };
        return change;
    }

    //==============================================================================
    AudioTools::LoopCrossfade Operations::loopCrossfadeSettings (const juce::NamedValueSet& values)
    {
        AudioTools::LoopCrossfade settings;
        settings.lengthMs = values.getWithDefault ("length", 50.0);
        // 0 sets endIntoStart alone, 1 sets startFromEnd alone, and any other number, such as 2,
        // sets both. Form values arrive as doubles and are rounded, so 0.6 counts as 1.
        const auto where = juce::roundToInt ((double) values.getWithDefault ("where", 0.0));
        settings.endIntoStart = where != 1;
        settings.startFromEnd = where != 0;
        settings.equalPower = juce::roundToInt ((double) values.getWithDefault ("shape", 0.0)) == 1;
        return settings;
    }

    Change Operations::crossfadeLoop (Range loop, AudioTools::LoopCrossfade settings, ScratchSpace& scratch, const juce::String& name,
                                      const juce::String& scriptLine)
    {
        // No nothingToDo text is given, so an empty patch list would end without an explanation.
        return patchChange (name, scriptLine,
                            [loop, settings, &scratch] (const DocumentState& snapshot, const ProgressCallback&, juce::String& error)
                            {
                                return AudioTools::crossfadeLoop (snapshot.audio, loop, settings, scratch, error);
                            });
    }

    Change Operations::mixClip (int64 position, EditList clip, float gain, ScratchSpace& scratch, const juce::String& name,
                                const juce::String& scriptLine)
    {
        // The clip is moved into the change, which keeps its own edit list until make runs.
        return patchChange (name, scriptLine,
                            [position, clip = std::move (clip), gain, &scratch] (const DocumentState& snapshot, const ProgressCallback&,
                                                                                 juce::String& error) -> std::optional<std::vector<AudioPatch>>
                            {
                                // mix yields a single patch, wrapped in a list to suit
                                // patchChange. Without one the empty return counts as a failure,
                                // and the reason is whatever mix left in error.
                                if (auto patch = AudioTools::mix (snapshot.audio, position, clip, gain, scratch, error))
                                    return std::vector<AudioPatch> { *patch };
                                return {};
                            });
    }
}
