#pragma once

#include "document/AudioPatch.h"
#include "processing/repair/StripSilence.h"
#include "operations/Change.h"
#include "processing/AudioTools.h"

#include <vector>

namespace varn
{
    class ScratchSpace;

    /** The repairs and fixes of the audio as changes: the decisions the menu, scripts and the
        assistant share (which click repair a selection gets, what each setting means, what
        finding nothing says). */
    namespace Operations
    {
        using PatchMaker = std::function<std::optional<std::vector<AudioPatch>> (const DocumentState&, const ProgressCallback&,
                                                                                  juce::String&)>;

        /** Patches made from the snapshot, put in as one step; no patches is nothing to do,
            with that reason (or none). */
        Change patchChange (const juce::String& name, const juce::String& scriptLine, PatchMaker maker,
                            const juce::String& nothingToDo = {});

        /** One flag per main channel: the chosen ones, all without a choice, none for a track's. */
        std::vector<bool> channelMask (const Document& document);

        /** How a click repair treats the selection: the selection rebuilt as one click (asked
            for, or 20 ms or less), clicks found inside a short selection (250 ms or less, with
            no amount given), or clicks found throughout at an amount. */
        enum class ClickScope { oneClick, inSelection, throughout };
        ClickScope clickScopeOf (juce::Range<juce::int64> selection, double sampleRate, bool single, bool amountGiven);

        /** The click repair over the range, in the masked channels; amount (0 to 1) only
            throughout. Finding nothing is nothing to do, with the hint of what to try. */
        Change repairClicks (ClickScope scope, juce::Range<juce::int64> range, std::vector<bool> mask, float amount,
                             ScratchSpace& scratch, const juce::String& name, const juce::String& scriptLine);

        /** The click nearest the position in the channel, found within three pixels (48 samples
            at least) either side, repaired in that channel alone; with no click found the
            window itself is rebuilt when a sample is wider than a pixel, else there is nothing
            to do (no reason given). */
        Change repairClickAt (juce::int64 position, int channel, double samplesPerPixel, ScratchSpace& scratch,
                              const juce::String& name);

        /** The strip-silence settings of the "strip silence" form's values. */
        StripSilence::Settings stripSilenceSettings (const juce::NamedValueSet& formValues);
        /** The silent stretches of the range erased as one step. */
        Change stripSilence (juce::Range<juce::int64> range, StripSilence::Settings settings, const juce::String& name,
                             const juce::String& scriptLine);

        /** The crossfade settings of the "crossfade loop" form's values. */
        AudioTools::LoopCrossfade loopCrossfadeSettings (const juce::NamedValueSet& formValues);
        Change crossfadeLoop (juce::Range<juce::int64> loop, AudioTools::LoopCrossfade settings, ScratchSpace& scratch,
                              const juce::String& name, const juce::String& scriptLine);

        /** The clip mixed in at the position at the gain (1 its own level). */
        Change mixClip (juce::int64 position, EditList clip, float gain, ScratchSpace& scratch, const juce::String& name,
                        const juce::String& scriptLine);
    }
}
