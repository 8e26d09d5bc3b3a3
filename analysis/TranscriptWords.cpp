/*
 * Links a transcript's words with positions in the audio, in both directions. One half finds the
 * word at a position and gathers its sentence context, relying on the words being in time order.
 * The other half matches a phrase or the filler words and returns sample ranges; this step looks
 * at the words alone. Those ranges can then be widened by measuring the level of the audio around
 * them. Everything works on what the caller passes in, and only the constant filler list outlives
 * a call.
 */
#include "analysis/TranscriptWords.h"

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        // Only the last character before any trailing white space counts, so a full stop inside a
        // word such as "3.5" ends nothing.
        bool endsSentence (const Annotation& word)
        {
            const auto text = word.text.trimEnd();
            return text.endsWithChar ('.') || text.endsWithChar ('!') || text.endsWithChar ('?');
        }

        // Takes the words from `from` up to but not including `to`; equal bounds give an empty
        // string.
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
        // Finds the first word that ends after the position. The binary search needs ascending
        // ends, which sorted words without overlap have.
        const auto next = std::upper_bound (words.begin(), words.end(), position,
                                            [] (juce::int64 p, const Annotation& word) { return p < word.range.getEnd(); });

        // Its end is already known to lie past the position, so the start alone decides. With
        // words 0-100 and 150-200, position 100 is in neither, as ends are exclusive.
        if (next != words.end() && next->range.getStart() <= position)
            return (size_t) (next - words.begin());

        // Also covers positions after the last word. The comparison is strict: a word ending at
        // 100 with tolerance 30 still holds at 129 but not at 130, and tolerance 0 never matches
        // here.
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
        // A negative count has to become 0 before the cast, or it would wrap to a huge limit.
        const auto limit = (size_t) std::max (0, contextWords);
        WordInContext result;
        result.word = words[index].text.trim();

        size_t first = index;
        // Tests the word before `first` prior to taking it, so the last word of the previous
        // sentence stays out. With index 5 and limit 2, `first` stops at 3.
        while (first > 0 && index - first < limit && ! endsSentence (words[first - 1]))
            --first;

        result.before = join (words, first, index);
        // The walk stopped at the limit rather than at a sentence start. With limit 0 in
        // mid-sentence the text is just "...".
        if (first > 0 && ! endsSentence (words[first - 1]))
            result.before = "..." + result.before;

        size_t end = index + 1;     // one past the last word shown
        if (! endsSentence (words[index]))
        {
            // Unlike the backward walk, this one includes the word that ends the sentence: `end`
            // has moved past it before the break. end - index - 1 is the number of words taken so
            // far.
            while (end < words.size() && end - index - 1 < limit)
                if (endsSentence (words[end++]))
                    break;
        }

        result.after = join (words, index + 1, end);
        // The last word shown may be the found word itself, so end - 1 is a valid index even when
        // no context was taken.
        if (end < words.size() && ! endsSentence (words[end - 1]))
            result.after << "...";

        return result;
    }

    //==============================================================================
    namespace
    {
        const juce::StringArray& fillerWords()
        {
            // Entries must be in the form normaliseWord produces, since they are compared with its
            // result.
            static const juce::StringArray words { "um", "umm", "ummm", "uh", "uhh", "uhm", "er", "erm", "err",
                                                   "ah", "ahh", "eh", "hmm", "hm", "hmmm" };
            return words;
        }

        /** RMS level in dB (at least -100) of all channels over a window clamped to the audio;
            the buffer is the caller's, reused while the size stays. */
        double levelAt (const EditList& audio, juce::int64 centre, juce::int64 length, juce::AudioBuffer<float>& work)
        {
            const auto total = audio.getLength();
            // Near the ends of the audio the window shrinks instead of shifting: centre 100 and
            // length 480 give 0 to 340, and the mean is taken over those 340 frames.
            const auto from = juce::jlimit<juce::int64> (0, total, centre - length / 2);
            const auto to = juce::jlimit<juce::int64> (0, total, centre - length / 2 + length);
            const auto count = (int) (to - from);
            if (count <= 0 || audio.getNumChannels() < 1)
                return -100.0;

            if (work.getNumChannels() != audio.getNumChannels() || work.getNumSamples() != count)
                work.setSize (audio.getNumChannels(), count);
            audio.read (work, 0, from, count);

            double sum = 0.0;
            for (int c = 0; c < work.getNumChannels(); ++c)
            {
                const auto* x = work.getReadPointer (c);
                for (int i = 0; i < count; ++i)
                    sum += (double) x[i] * x[i];
            }
            // Averaged over all channels together. A mean square of 0.01 gives -20 dB; zero is
            // caught before the logarithm.
            const auto meanSquare = sum / ((double) count * work.getNumChannels());
            return meanSquare > 0.0 ? std::max (-100.0, 10.0 * std::log10 (meanSquare)) : -100.0;
        }

        /** The quiet edge between a word's edge `from` and the limit `to`. */
        juce::int64 findEdge (const EditList& audio, juce::int64 from, juce::int64 to, juce::AudioBuffer<float>& work)
        {
            if (from == to)
                return to;

            const auto rate = audio.getSampleRate();
            // At 48000 Hz the window is 480 samples and the step 240. The lower bound of 1 keeps
            // the loop below moving at very low rates.
            const auto window = std::max<juce::int64> (1, (juce::int64) (rate * 0.01));
            const auto forward = to > from;
            const auto step = std::max<juce::int64> (1, (juce::int64) (rate * 0.005)) * (forward ? 1 : -1);

            // The window just inside the word at the edge, as a centre.
            const auto edgeLevel = levelAt (audio, forward ? from - window + window / 2 : from + window / 2, window, work);

            std::vector<std::pair<juce::int64, double>> levels;
            // The first level is measured at `from` itself, so the list is never empty.
            for (auto p = from; forward ? p <= to : p >= to; p += step)
                levels.push_back ({ p, levelAt (audio, p, window, work) });

            auto quietest = levels.front().second;
            for (auto& l : levels)
                quietest = std::min (quietest, l.second);

            // The word's edge is hardly louder than the quietest spot within reach, so there is no
            // fading sound to follow and the edge stays.
            if (edgeLevel < quietest + 6.0)
                return from;

            // Takes the first spot near the quietest level, not the quietest itself, so the range
            // grows no more than needed. Going forward at 48000 Hz with levels -20, -35, -58 and
            // -60, the third is within 3 dB; it lies at from + 480, and half a window more gives
            // from + 720.
            for (auto& l : levels)
                if (l.second <= quietest + 3.0)
                {
                    const auto moved = l.first + (forward ? window / 2 : -(window / 2));
                    return forward ? juce::jlimit (from, to, moved) : juce::jlimit (to, from, moved);
                }

            return from;
        }
    }

    juce::String normaliseWord (const juce::String& word)
    {
        // Lower case comes first because only small letters are retained. "'Don't,'" becomes
        // "'don't,'", loses its comma, then its outer apostrophes, and ends as "don't".
        return word.toLowerCase()
                   .retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789' -")
                   .trim()
                   .trimCharactersAtStart ("'-")
                   .trimCharactersAtEnd ("'-");
    }

    bool isFillerWord (const juce::String& word)
    {
        return fillerWords().contains (normaliseWord (word));
    }

    std::vector<juce::Range<juce::int64>> findTranscriptRanges (const AnnotationLane& lane, const TranscriptEdit& edit,
                                                                double sampleRate, juce::int64 length, double padSeconds)
    {
        // Text that normalises to nothing, such as "?!", yields no tokens and so selects the
        // filler words.
        const auto tokens = juce::StringArray::fromTokens (normaliseWord (edit.text), " ", "");
        const auto pad = (juce::int64) std::llround (sampleRate * padSeconds);
        const auto& words = lane.items;
        // A filler match is one word long, hence at least 1 even without tokens.
        const auto k = (size_t) std::max (1, tokens.size());
        std::vector<juce::Range<juce::int64>> ranges;

        for (size_t i = 0; i < words.size();)
        {
            bool matches = false;
            if (tokens.isEmpty())
                matches = isFillerWord (words[i].text);
            else if (i + k <= words.size())
            {
                matches = true;
                for (size_t t = 0; t < k && matches; ++t)
                    matches = normaliseWord (words[i + t].text) == tokens[(int) t];
            }

            if (! matches)
            {
                ++i;
                continue;
            }

            const auto j = i + k - 1;
            const auto& first = words[i].range;
            const auto& last = words[j].range;
            const auto previousEnd = i > 0 ? words[i - 1].range.getEnd() : 0;
            const auto nextStart = j + 1 < words.size() ? words[j + 1].range.getStart() : length;
            // Padding stops at the neighbours but never cuts into the match, even if a neighbour
            // overlaps it. With pad 100, a match at 1000-1500, the previous word ending at 950 and
            // the next starting at 1700, the range is 950-1600.
            const auto start = std::max<juce::int64> (0, std::max (first.getStart() - pad, std::min (first.getStart(), previousEnd)));
            auto end = std::min (last.getEnd() + pad, std::max (last.getEnd(), nextStart));
            // A match beyond the end of the audio is left with no length here and is dropped
            // below.
            end = std::min (std::max (end, start), std::max<juce::int64> (0, length));

            if (end > start)
                ranges.push_back ({ start, end });
            // The search resumes after the match, so no word is matched twice: "no no no" holds
            // "no no" once.
            i = j + 1;
        }

        return ranges;
    }

    std::vector<juce::Range<juce::int64>> widenToSound (const EditList& audio, const AnnotationLane& lane,
                                                        const std::vector<juce::Range<juce::int64>>& ranges,
                                                        const WordPadding& padding)
    {
        const auto rate = audio.getSampleRate();
        const auto length = audio.getLength();
        const auto samples = [rate] (double seconds) { return (juce::int64) std::llround (rate * seconds); };
        juce::AudioBuffer<float> work;
        std::vector<juce::Range<juce::int64>> widened;

        for (auto& r : ranges)
        {
            const auto s = r.getStart(), e = r.getEnd();
            // Without a neighbour on a side, the search may run to that end of the audio.
            juce::int64 lower = 0, upper = length;
            bool haveLower = false, haveUpper = false;

            for (auto& w : lane.items)
            {
                const auto mid = w.range.getStart() + w.range.getLength() / 2;
                // One sample of slack lets a word that just touches the range count as a
                // neighbour. Words inside the range fall in neither branch.
                if (w.range.getEnd() <= s + 1)
                {
                    lower = haveLower ? std::max (lower, mid) : mid;
                    haveLower = true;
                }
                else if (w.range.getStart() >= e - 1)
                {
                    upper = haveUpper ? std::min (upper, mid) : mid;
                    haveUpper = true;
                }
            }

            // The neighbours' midpoints limit only the search; a fixed padding is bounded by the
            // audio alone. With s at 48000, 48000 Hz and a search of 0.6 s, the limit is 19200, or
            // 30000 if the previous word's middle lies there.
            const auto newStart = padding.beforeFixed
                                      ? std::max<juce::int64> (0, s - samples (padding.before))
                                      : findEdge (audio, s, std::max<juce::int64> (0, std::max (s - samples (padding.search), lower)), work);
            const auto newEnd = padding.afterFixed
                                    ? std::min (length, e + samples (padding.after))
                                    : findEdge (audio, e, std::min (e + samples (padding.search), std::min (upper, length)), work);

            // Whatever the padding or search returned, the given range stays covered. Each input
            // range yields one output range, in the same order.
            const auto start = std::min (s, newStart);
            widened.push_back ({ start, std::max (start, std::max (e, newEnd)) });
        }

        return widened;
    }
}
