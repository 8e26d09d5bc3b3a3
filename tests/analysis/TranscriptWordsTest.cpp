#include "analysis/TranscriptWords.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Word i covers [100 i, 100 i + 80): gaps of 20 samples between words.
        std::vector<Annotation> wordsOf (const juce::String& text)
        {
            std::vector<Annotation> words;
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
        EXPECT_EQ (wordPlayingAt (words, 95, 30), std::optional<size_t> (0));
        EXPECT_EQ (wordPlayingAt (words, 95, 10), std::nullopt);
        EXPECT_EQ (wordPlayingAt (words, 290, 20), std::optional<size_t> (2));
        EXPECT_EQ (wordPlayingAt (words, -5, 100), std::nullopt);
    }
}
