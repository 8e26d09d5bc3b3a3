#pragma once

#include "document/Annotations.h"
#include "document/EditList.h"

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

    //==============================================================================
    /** A word edit of the transcript: what to find (empty text: the filler words) and what
        the caller does with each found range. */
    struct TranscriptEdit
    {
        enum Action : juce::int32 { silence = 0, remove = 1, find = 2, replace = 3 };

        Action action = find;
        juce::String text;
        bool fromClipboard = false;     // with replace: the clipboard's audio instead of a bleep
    };

    /** How far found ranges are widened: by a fixed time, or out to the quiet edge searched
        for within `search` seconds. */
    struct WordPadding
    {
        double before = 0.0;
        bool beforeFixed = false;
        double after = 0.0;
        bool afterFixed = false;
        double search = 0.6;
    };

    /** Lower case, only letters, digits, apostrophes, hyphens and spaces, trimmed, with
        apostrophes and hyphens taken off both ends. */
    juce::String normaliseWord (const juce::String& word);

    /** The normalised word is one of the hesitation sounds (um, uh, er, hmm ...). */
    bool isFillerWord (const juce::String& word);

    /** The sample ranges of every match of the edit's phrase (or of each filler word), padded
        by padSeconds but never back into the previous word or on into the next. */
    std::vector<juce::Range<juce::int64>> findTranscriptRanges (const AnnotationLane& lane, const TranscriptEdit& edit,
                                                                double sampleRate, juce::int64 length, double padSeconds);

    /** The ranges widened to the quiet around them (or by the fixed padding), never past the
        middle of a neighbouring word and never narrower than given. */
    std::vector<juce::Range<juce::int64>> widenToSound (const EditList& audio, const AnnotationLane& lane,
                                                        const std::vector<juce::Range<juce::int64>>& ranges,
                                                        const WordPadding& padding);
}
