#pragma once

#include "document/Annotations.h"

#include <optional>
#include <vector>

namespace varn
{
    /** The words around a position of a transcript, as the cursor-info box shows them. */
    struct WordInContext
    {
        juce::String before;    // led by "..." when cut short of a sentence start
        juce::String word;
        juce::String after;     // followed by "..." when cut short of a sentence end
    };

    /** The index of the word being heard: the word containing the position, else the word
        before it while the position lies less than `tolerance` samples after its end. The
        words are sorted by start and do not overlap. */
    std::optional<size_t> wordPlayingAt (const std::vector<Annotation>& words, juce::int64 position, juce::int64 tolerance);

    /** The word containing the position with at most `contextWords` words on each side, the
        context stopping at sentence ends; none when no word contains the position. */
    std::optional<WordInContext> wordAt (const std::vector<Annotation>& words, juce::int64 position, int contextWords);
}
