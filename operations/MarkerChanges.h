#pragma once

#include "operations/Change.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace varn
{
    /** Markers and regions made from the audio or a tempo, from the menu and scripts alike. */
    namespace Operations
    {
        /** A marker every `beats` beats at the tempo over the range (an empty range: the whole
            audio, from the first beat when the tempo is the document's), named "Bar n" from
            two beats on. Refused past 10,000 markers and for a tempo under 20 bpm. */
        Change markersFromTempo (double bpm, double beats, juce::Range<juce::int64> range, const juce::String& name,
                                 const juce::String& scriptLine);

        /** The tempo the markers-from-tempo form opens at: the document's, else one guessed
            from the first minute of the range (to a tenth of a bpm), else none. */
        std::optional<double> suggestedTempo (const DocumentState& state, juce::Range<juce::int64> range);

        /** A marker at each sound's start or a region over it ("threshold" form values), or a
            region over each song between silences ("define tracks" form values), over the
            range. Finding nothing is nothing to do, saying what to try. */
        Change findSounds (bool tracks, const juce::NamedValueSet& formValues, juce::Range<juce::int64> range,
                           const juce::String& name, const juce::String& scriptLine);
    }
}
