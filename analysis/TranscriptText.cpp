/*
 * Builds the text in one pass over the words, choosing each separator from the gap since the last
 * word kept.
 */
#include "analysis/TranscriptText.h"

namespace varn
{
    juce::String transcriptText (const std::vector<Annotation>& words, double sampleRate,
                                 std::optional<juce::Range<juce::int64>> range)
    {
        const auto pause = (juce::int64) (1.5 * sampleRate);
        juce::String text;
        std::optional<juce::int64> previousEnd;
        for (const auto& word : words)
        {
            const auto trimmed = word.text.trim();
            if (trimmed.isEmpty())
                continue;
            // Judging by the midpoint puts a word that straddles two adjoining ranges in just one
            // of them.
            const auto middle = word.range.getStart() + word.range.getLength() / 2;
            if (range && ! range->contains (middle))
                continue;
            // Unset until a word is kept, so no separator leads the text. At 48000 Hz a gap of
            // 72000 samples still gives a space, 72001 a blank line.
            if (previousEnd)
                text << (word.range.getStart() - *previousEnd > pause ? "\n\n" : " ");
            text << trimmed;
            previousEnd = word.range.getEnd();
        }
        return text;
    }
}
