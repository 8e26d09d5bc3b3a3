#pragma once

#include "operations/Change.h"

#include <memory>

namespace varn
{
    /** What is found in music and set as one step (tempo, song structure, chords), from the
        menu and scripts alike. */
    namespace Operations
    {
        /** The words of the main audio's transcript, for the music finders; null without any. */
        std::shared_ptr<const std::vector<Annotation>> transcriptWordsOf (const DocumentState& state);

        /** The tempo and first beat guessed from the first minute of the range. No steady
            beat is nothing to do, nothingToDo saying where it looked (the selection when
            fromSelection). */
        Change guessTempo (juce::Range<juce::int64> range, bool fromSelection, const juce::String& name,
                           const juce::String& scriptLine);

        /** Tempo, song structure and chords found again over the whole document (with the
            transcript's words), replacing what it has. Results equal to the old ones are
            nothing to do, with no reason; the chord recogniser's failure goes to chordsError
            (the rest still goes in). */
        Change reAnalyze (const juce::String& name, std::shared_ptr<juce::String> chordsError);

        /** The song's sections as regions over the range (the whole audio when it is under ten
            seconds), in place of the sections found before; none found is a failure saying why. */
        Change findSongStructure (juce::Range<juce::int64> range, const juce::String& name);
    }
}
