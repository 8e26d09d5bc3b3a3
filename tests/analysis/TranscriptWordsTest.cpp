/*
 * Checks word lookup in a transcript, filler spotting, phrase search and the widening of ranges to
 * the surrounding quiet. Lists built by wordsOf put words at fixed sample positions, so an
 * expected index or range follows from a word's place in the text. Positions and ranges are in
 * samples, while padding is in seconds and is converted with the rate passed along. The last test
 * needs audio as well as words, a tone between silences.
 */
#include "analysis/TranscriptWords.h"

#include "document/Workspace.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Word i covers [100 i, 100 i + 80): gaps of 20 samples between words.
        std::vector<Annotation> wordsOf (const juce::String& text)
        {
            std::vector<Annotation> words;
            // size() is read before the push, so it is the new word's index: the fourth token gets
            // 300 to 380.
            for (const auto& token : juce::StringArray::fromTokens (text, " ", ""))
                words.push_back ({ { (juce::int64) words.size() * 100, (juce::int64) words.size() * 100 + 80 }, token });

            return words;
        }
    }

    TEST (TranscriptWords, WordAtGivesTheContextCutAtSentenceEnds)
    {
        const auto words = wordsOf ("one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen");
        const auto sentences = wordsOf ("It rained. We stayed in and read a book. Then we slept!");

        struct Case { const std::vector<Annotation>* words; juce::int64 position; int context;
                      const char* before; const char* word; const char* after; };

        for (const auto& c : {
                 // Position 750 lies in word 7, "eight", and six words of context reach back to
                 // "two" and on to "fourteen". An ellipsis marks words of the same sentence that
                 // were left out, so a stop at a sentence end or at the list's end has none.
                 // Position 1379 is the last sample of "fourteen", whose range ends before 1380.
                 Case { &words, 750, 6, "...two three four five six seven", "eight", "nine ten eleven twelve thirteen fourteen..." },
                 Case { &words, 0, 6, "", "one", "two three four five six seven..." },
                 Case { &words, 1379, 6, "...eight nine ten eleven twelve thirteen", "fourteen", "fifteen" },
                 Case { &words, 350, 2, "...two three", "four", "five six..." },
                 Case { &sentences, 550, 6, "We stayed in", "and", "read a book." },           // stops after "rained."
                 Case { &sentences, 150, 6, "It", "rained.", "" },                              // nothing after a sentence end
                 Case { &sentences, 950, 6, "", "Then", "we slept!" },
                 Case { &sentences, 450, 1, "...stayed", "in", "and..." } })
        {
            const auto found = wordAt (*c.words, c.position, c.context);
            ASSERT_TRUE (found.has_value()) << c.position;
            EXPECT_EQ (found->before, c.before) << c.position;
            EXPECT_EQ (found->word, c.word) << c.position;
            EXPECT_EQ (found->after, c.after) << c.position;
        }

        EXPECT_FALSE (wordAt (words, 85, 6).has_value());          // in the gap after "one"
        EXPECT_FALSE (wordAt (words, 1500, 6).has_value());
        EXPECT_FALSE (wordAt ({}, 0, 6).has_value());
    }

    TEST (TranscriptWords, WordPlayingAtForgivesShortPauses)
    {
        const auto words = wordsOf ("a b c");
        EXPECT_EQ (wordPlayingAt (words, 110, 0), std::optional<size_t> (1));
        // Sample 95 is 15 past the end of "a", so a pause of 30 keeps "a" although "b" starts only
        // 5 samples later; a pause of 10 does not.
        EXPECT_EQ (wordPlayingAt (words, 95, 30), std::optional<size_t> (0));
        EXPECT_EQ (wordPlayingAt (words, 95, 10), std::nullopt);
        EXPECT_EQ (wordPlayingAt (words, 290, 20), std::optional<size_t> (2));
        // Only an earlier word can be held on to, so before the first one no pause length helps.
        EXPECT_EQ (wordPlayingAt (words, -5, 100), std::nullopt);
    }

    TEST (TranscriptWords, NormalisesWordsAndKnowsTheFillers)
    {
        struct Case { const char* text; const char* normalised; bool filler; };
        // Outer punctuation and spaces go and case is folded, but inner hyphens and apostrophes
        // stay, which keeps "uh-huh" from matching the filler "uh".
        for (const auto& c : { Case { "'Hello-there!'", "hello-there", false }, Case { "Um,", "um", true },
                               Case { "  HMMM... ", "hmmm", true }, Case { "don't", "don't", false },
                               Case { "-um-", "um", true }, Case { "Uh-huh", "uh-huh", false }, Case { "", "", false } })
        {
            EXPECT_EQ (normaliseWord (c.text), c.normalised) << c.text;
            EXPECT_EQ (isFillerWord (c.text), c.filler) << c.text;
        }
    }

    TEST (TranscriptWords, FindsFillersAndPhrasesPaddedUpToTheirNeighbours)
    {
        AnnotationLane lane;
        lane.items = wordsOf ("so um I uh think so so");    // word i covers [100 i, 100 i + 80)
        const juce::int64 length = 1000;
        using Ranges = std::vector<juce::Range<juce::int64>>;
        const auto find = [&] (const char* text, double pad)
        {
            // At a rate of 1000 one sample is a millisecond, so a pad of 0.01 s is 10 samples.
            return findTranscriptRanges (lane, { TranscriptEdit::find, text, false }, 1000.0, length, pad);
        };

        struct Case { const char* text; double pad; Ranges expected; };
        for (const auto& c : {
                 // Empty text searches for the fillers. With 50 samples of pad "um" would cover 50
                 // to 230, but its neighbours cut that to 80 to 200. For "so so" the start stops
                 // at 480, the end of "think", and the end, 1180 once padded, stops at the length.
                 Case { "", 0.0, { { 100, 180 }, { 300, 380 } } },           // the fillers, unpadded
                 Case { "", 0.01, { { 90, 190 }, { 290, 390 } } },
                 Case { "", 0.05, { { 80, 200 }, { 280, 400 } } },           // stops at the neighbours' edges
                 Case { "I uh", 0.0, { { 200, 380 } } },
                 Case { "uh I", 0.0, {} },                                     // order matters
                 Case { "So", 0.0, { { 0, 80 }, { 500, 580 }, { 600, 680 } } },
                 Case { "so so", 0.5, { { 480, 1000 } } } })                   // the last reaches the length
            EXPECT_EQ (find (c.text, c.pad), c.expected) << c.text << " " << c.pad;

        // A word 30 ms after the previous one's end, padded by 0.1 s, reaches back only to that end.
        AnnotationLane close;
        close.items = { { { 0, 4410 }, "one" }, { { 5733, 9000 }, "two" } };
        // The pad is 4410 samples: the start would be 1323 but stops at 4410, and the end moves
        // freely from 9000 to 13410.
        EXPECT_EQ (findTranscriptRanges (close, { TranscriptEdit::find, "two", false }, 44100.0, 20000, 0.1),
                   (Ranges { { 4410, 13410 } }));
    }

    TEST (TranscriptWords, WidensToTheQuietAroundTheSound)
    {
        // A tone from 1 s to 2 s at 10 kHz, silence around it; the word lies inside the tone.
        const double rate = 10000.0;
        juce::AudioBuffer<float> audio (1, 30000);
        audio.clear();
        for (int i = 10000; i < 20000; ++i)
            audio.setSample (0, i, 0.5f * (float) std::sin (i * 0.3));
        const auto list = EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (audio, rate));
        AnnotationLane lane;
        lane.items = { { { 10500, 19500 }, "tone" } };
        const std::vector<juce::Range<juce::int64>> found { { 10500, 19500 } };

        // With the flags false the edges are searched for in the audio. With them true, as further
        // down, the numbers are fixed distances in seconds: 0.1 s before 10500 gives 9500, and 0.2
        // s after 19500 gives 21500.
        const auto searched = widenToSound (list, lane, found, { 0.0, false, 0.0, false, 0.6 });
        ASSERT_EQ (searched.size(), 1u);
        EXPECT_NEAR ((double) searched[0].getStart(), 9900.0, 60.0) << "half a window into the quiet";
        EXPECT_NEAR ((double) searched[0].getEnd(), 20100.0, 60.0);

        const auto fixed = widenToSound (list, lane, found, { 0.1, true, 0.2, true, 0.6 });
        EXPECT_EQ (fixed[0], juce::Range<juce::int64> (9500, 21500));

        // A neighbouring word's middle limits the search; the result never narrows.
        AnnotationLane crowded;
        crowded.items = { { { 9000, 10200 }, "before" }, { { 10500, 19500 }, "tone" } };
        const auto limited = widenToSound (list, crowded, found, { 0.0, false, 0.0, false, 0.6 });
        // The earlier word's middle is 9600, and 10500 is the found range's own start.
        EXPECT_GE (limited[0].getStart(), 9600);
        EXPECT_LE (limited[0].getStart(), 10500);
    }
}
