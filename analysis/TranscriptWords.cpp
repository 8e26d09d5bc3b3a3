#include "analysis/TranscriptWords.h"

#include <algorithm>

namespace varn
{
    namespace
    {
        bool endsSentence (const Annotation& word)
        {
            const auto text = word.text.trimEnd();
            return text.endsWithChar ('.') || text.endsWithChar ('!') || text.endsWithChar ('?');
        }

        juce::String join (const std::vector<Annotation>& words, size_t from, size_t to)
        {
            juce::StringArray texts;
            for (size_t i = from; i < to; ++i)
                texts.add (words[i].text.trim());

            return texts.joinIntoString (" ");
        }
    }

    std::optional<size_t> wordPlayingAt (const std::vector<Annotation>& words, juce::int64 position, juce::int64 tolerance)
    {
        const auto next = std::upper_bound (words.begin(), words.end(), position,
                                            [] (juce::int64 p, const Annotation& word) { return p < word.range.getEnd(); });

        if (next != words.end() && next->range.getStart() <= position)
            return (size_t) (next - words.begin());

        if (next != words.begin() && position - std::prev (next)->range.getEnd() < tolerance)
            return (size_t) (next - words.begin()) - 1;

        return std::nullopt;
    }

    std::optional<WordInContext> wordAt (const std::vector<Annotation>& words, juce::int64 position, int contextWords)
    {
        const auto found = wordPlayingAt (words, position, 0);
        if (! found)
            return std::nullopt;

        const size_t index = *found;
        const auto limit = (size_t) std::max (0, contextWords);
        WordInContext result;
        result.word = words[index].text.trim();

        size_t first = index;
        while (first > 0 && index - first < limit && ! endsSentence (words[first - 1]))
            --first;

        result.before = join (words, first, index);
        if (first > 0 && ! endsSentence (words[first - 1]))
            result.before = "..." + result.before;

        size_t end = index + 1;     // one past the last word shown
        if (! endsSentence (words[index]))
        {
            while (end < words.size() && end - index - 1 < limit)
                if (endsSentence (words[end++]))
                    break;
        }

        result.after = join (words, index + 1, end);
        if (end < words.size() && ! endsSentence (words[end - 1]))
            result.after << "...";

        return result;
    }
}
