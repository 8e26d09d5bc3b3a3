#pragma once

#include "document/DocumentState.h"
#include "document/Progress.h"
#include "document/ScratchSpace.h"

#include <optional>

namespace varn
{
    /** Ranges clipped to the bounds, empty ones dropped, sorted and merged where they
        overlap or touch. */
    std::vector<juce::Range<juce::int64>> normaliseRanges (std::vector<juce::Range<juce::int64>> ranges,
                                                           juce::Range<juce::int64> bounds);

    /** The main audio for 0, else the audio of the track with the id; null for none. */
    EditList* audioOfSource (DocumentState& state, int source);

    /** Where an anchored marker at the position lands after the adjustment, or the fallback
        when the adjustment removes it. Carries the first beat through edits. */
    juce::int64 movedLikeAMarker (juce::int64 position, const std::function<void (MarkerList&)>& adjust,
                                  juce::int64 fallback);

    /** The envelope with the stretch [start, end) moved by offset, pinned at both ends, and
        the curve it lands on stepping to it at both edges. */
    Envelope movedWith (const Envelope& envelope, juce::Range<juce::int64> range, juce::int64 offset);

    /** Puts audio over the range into the first track of that exact name, or into a new track
        of silence of the given shape; created tells which. Returns the track's id. */
    int putInTrack (DocumentState& state, juce::Range<juce::int64> range, const juce::String& name,
                    const EditList& audio, int numChannels, double sampleRate, juce::int64 length, bool& created);

    //==============================================================================
    /** The listed channels of the range, in that order, rendered into a new scratch
        workspace; none on a failed write or a cancel. Every channel must exist. Any thread. */
    std::optional<EditList> extractChannels (const EditList& audio, juce::Range<juce::int64> range,
                                             const std::vector<int>& channels, ScratchSpace& scratch,
                                             const ProgressCallback& progress);

    /** The base over the range with the listed channels overwritten by the source's channels
        (its last channel feeding the rest, silence past its end): a full-width replacement
        for the range. None on a failed write or a cancel. Any thread. */
    std::optional<EditList> mergeChannels (const EditList& base, juce::Range<juce::int64> range,
                                           const std::vector<int>& channels, const EditList& source,
                                           ScratchSpace& scratch, const ProgressCallback& progress);
}
