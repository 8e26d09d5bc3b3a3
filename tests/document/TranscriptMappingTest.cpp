/*
 * Checks how transcribed words are carried over to an edited version of their audio.
 * mapToEditedAudio gets the transcribed audio, the words placed on it and the edited audio, and
 * finds where the frames of a word ended up. A word can therefore move, appear several times, be
 * split or vanish. A piece is kept if it holds at least a third of the word, and the results are
 * ordered by their place in the edited audio.
 */
#include "document/TranscriptMapping.h"
#include "DocumentFixtures.h"
#include "RangePrinting.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    using int64 = juce::int64;
    using Range = juce::Range<int64>;

    struct TranscriptMappingTest : ::testing::Test
    {
        // Three words on 10000 frames of one store.
        EditList audio = test::makeRampList (1, 10000);
        // A separate store from the same helper: its frames must never count as those of the
        // transcribed audio.
        EditList other = test::makeRampList (1, 5000);
        std::vector<Annotation> words { { { 1000, 1400 }, "one", 0.9f },
                                        { { 2000, 2600 }, "two", 0.8f },
                                        { { 5000, 5300 }, "three", 1.0f } };

        std::vector<Annotation> map (const EditList& edited) const
        {
            return mapToEditedAudio (audio, words, edited);
        }

        // Leaves out the confidence, so the tables below compare text and range only.
        static std::vector<std::pair<juce::String, Range>> placed (const std::vector<Annotation>& items)
        {
            std::vector<std::pair<juce::String, Range>> result;

            for (auto& a : items)
                result.emplace_back (a.text, a.range);

            return result;
        }

        using Placed = std::vector<std::pair<juce::String, Range>>;
    };

    TEST_F (TranscriptMappingTest, IdenticalAudioGivesTheWordsBack)
    {
        // Unsorted and partly outside the audio on purpose: for equal audio the list must come
        // back untouched, neither sorted nor clipped. The extract is a new list, so equality goes
        // by content and not by object.
        const std::vector<Annotation> unsorted { words[2], words[0], { { 20000, 30000 }, "past the end", 1.0f } };
        EXPECT_EQ (mapToEditedAudio (audio, unsorted, audio.extract ({ 0, 10000 })), unsorted);
    }

    TEST_F (TranscriptMappingTest, WordsFollowEdits)
    {
        const Placed all { { "one", { 1000, 1400 } }, { "two", { 2000, 2600 } }, { "three", { 5000, 5300 } } };

        struct Case { const char* edit; EditList edited; Placed expected; };
        // Silence inserted at 2200 cuts "two" into 200 and 400 of its 600 frames; 200 is exactly a
        // third, so both pieces stay. The crop leaves frames 1200 to 1400 of "one", half of it,
        // and moves them to 0.
        const Case cases[] = {
            { "erase before", audio.erase ({ 0, 500 }),
              { { "one", { 500, 900 } }, { "two", { 1500, 2100 } }, { "three", { 4500, 4800 } } } },
            { "erase a word", audio.erase ({ 1900, 2700 }),
              { { "one", { 1000, 1400 } }, { "three", { 4200, 4500 } } } },
            { "copy a word", audio.insert (8000, audio.extract ({ 2000, 2600 })),
              { { "one", { 1000, 1400 } }, { "two", { 2000, 2600 } }, { "three", { 5000, 5300 } }, { "two", { 8000, 8600 } } } },
            { "move a word to the front", audio.erase ({ 5000, 5300 }).insert (0, audio.extract ({ 5000, 5300 })),
              { { "three", { 0, 300 } }, { "one", { 1300, 1700 } }, { "two", { 2300, 2900 } } } },
            { "copy right after itself", audio.insert (1400, audio.extract ({ 1000, 1400 })),
              { { "one", { 1000, 1400 } }, { "one", { 1400, 1800 } }, { "two", { 2400, 3000 } }, { "three", { 5400, 5700 } } } },
            { "insert silence into a word", audio.insertSilence (2200, 100),
              { { "one", { 1000, 1400 } }, { "two", { 2000, 2200 } }, { "two", { 2300, 2700 } }, { "three", { 5100, 5400 } } } },
            { "silence over a word", audio.silenceRange ({ 900, 1500 }),
              { { "two", { 2000, 2600 } }, { "three", { 5000, 5300 } } } },
            { "replaced by other audio", other, {} },
            { "crop", audio.extract ({ 1200, 5090 }),
              { { "one", { 0, 200 } }, { "two", { 800, 1400 } } } },   // "three" keeps 90 of 300 frames
        };

        for (auto& c : cases)
            EXPECT_EQ (placed (map (c.edited)), c.expected) << c.edit;

        // The cut lies behind the last word, so nothing moves. As the audio differs from the
        // original, this still goes through the mapping, unlike the test above.
        EXPECT_EQ (placed (map (audio.erase ({ 8000, 9000 }))), all);
    }

    TEST_F (TranscriptMappingTest, PiecesOfAWordMustBeAThirdOfIt)
    {
        // "one" covers 1000..1400 (400 frames; a third is 133).
        const auto between = other.extract ({ 0, 10 });

        struct Case { const char* edit; EditList edited; Placed expected; };
        // The final extract cuts off the words behind "one". With the middle 80 frames gone, 160
        // remain on each side, above 133, and the 10 foreign frames put the second piece at 1170.
        // Where both edges go, the later one is erased first, so that the earlier positions still
        // hold; 1140 to 1270 leaves 130 frames, just too few.
        const Case cases[] = {
            // The halves still join where the cut closes up.
            { "middle half cut", audio.erase ({ 1100, 1300 }).extract ({ 0, 1500 }),
              { { "one", { 1000, 1200 } } } },
            // Other audio at the seam (as a crossfade puts there) parts them: 100 frames each.
            { "middle half cut apart", audio.erase ({ 1100, 1300 }).insert (1100, between).extract ({ 0, 1500 }),
              {} },
            { "middle fifth cut apart", audio.erase ({ 1160, 1240 }).insert (1160, between).extract ({ 0, 1500 }),
              { { "one", { 1000, 1160 } }, { "one", { 1170, 1330 } } } },
            { "edges cut away", audio.erase ({ 1270, 1500 }).erase ({ 900, 1140 }).extract ({ 0, 1100 }),
              {} },   // 130 frames left
            { "edges trimmed", audio.erase ({ 1300, 1500 }).erase ({ 900, 1100 }).extract ({ 0, 1100 }),
              { { "one", { 900, 1100 } } } },
        };

        for (auto& c : cases)
            EXPECT_EQ (placed (map (c.edited)), c.expected) << c.edit;

        // Text and confidence go with every copy.
        const auto copies = map (audio.insert (0, audio.extract ({ 1000, 1400 })));
        // The copy in front and the three words themselves, which move back by its 400 frames.
        ASSERT_EQ (copies.size(), 4u);
        EXPECT_EQ (copies[0], (Annotation { { 0, 400 }, "one", 0.9f }));
        EXPECT_EQ (copies[1], (Annotation { { 1400, 1800 }, "one", 0.9f }));
    }

    TEST_F (TranscriptMappingTest, WordsOverSilenceAndOutsideTheAudio)
    {
        // The transcribed audio has silence inside "two"; only its sounding frames count.
        const auto withGap = audio.silenceRange ({ 2100, 2500 });
        // "late" has only 100 of its 2100 frames inside the audio, yet it is kept: the third is
        // taken from the part within the audio. "early" ends where the audio begins and "gone"
        // starts after its end, so neither has a frame to follow.
        const std::vector<Annotation> items { { { 2000, 2600 }, "two", 1.0f },
                                              { { 9900, 12000 }, "late", 1.0f },
                                              { { -50, 0 }, "early", 1.0f },
                                              { { 20000, 20010 }, "gone", 1.0f } };

        // The silence parts "two" into two pieces of 100 frames, each measured against the full
        // 600. Measured against the 200 sounding frames, each would be half of the word and stay.
        const auto mapped = mapToEditedAudio (withGap, items, withGap.erase ({ 0, 100 }));
        EXPECT_EQ (placed (mapped), (Placed { { "late", { 9800, 9900 } } }));   // "two": 100 + 100 of 600

        // Moving the audio by 10 frames leaves the pieces as small as before, so the word is
        // dropped here too. Without some edit the audio would be equal and the word would come
        // straight back.
        const auto kept = mapToEditedAudio (withGap, { { { 2000, 2600 }, "two", 1.0f } }, withGap.insertSilence (0, 10));
        EXPECT_TRUE (kept.empty());
    }
}
}
