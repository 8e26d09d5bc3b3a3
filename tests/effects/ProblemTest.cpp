/*
 * Pins down the wording and the lookups that go with Problem: the texts for each kind, the
 * sentence from describe(), the problem nearest to a position and the columns that problems cover.
 * Small fixed tables drive most of the checks. Both lookups take a plain vector of problems, and
 * in both the hum counts for nothing, although its range spans the others.
 */
#include "effects/Problem.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        Problem problem (Problem::Kind kind, juce::Range<juce::int64> range, float level = 0.0f,
                         std::vector<bool> channels = {}, float frequency = 0.0f)
        {
            return { kind, range, level, std::move (channels), frequency };
        }
    }

    TEST (Problem, TextsOfEachKind)
    {
        // Kinds 5 and -1 belong to no problem: they must give empty texts, except for the prefix,
        // which falls back to "Fix All ". Hum isn't counted, so its texts for one and five are the
        // same.
        struct Case { Problem::Kind kind; const char* name; const char* letter; const char* plural; const char* fix;
                      const char* fixOne; const char* fixThis; const char* prefix; const char* one; const char* five; };

        for (const auto& c : {
                 Case { Problem::plosive, "Plosive", "P", "plosives", "Fix Plosives", "Fix Plosive", "Fix This Plosive",
                        "Fix All ", "1 plosive", "5 plosives" },
                 Case { Problem::sibilance, "Sibilance", "S", "harsh S's", "Fix Sibilance", "Fix Sibilance",
                        "Fix This Harsh S", "Fix All ", "1 harsh S", "5 harsh S's" },
                 Case { Problem::click, "Click", "C", "clicks", "Repair Clicks", "Repair Click", "Repair This Click",
                        "Repair All ", "1 click", "5 clicks" },
                 Case { Problem::damagedAudio, "Damaged Audio", "D", "damaged stretches", "Silence Damaged Audio",
                        "Silence Damaged Audio", "Silence This Damaged Audio", "Silence All ", "1 damaged stretch",
                        "5 damaged stretches" },
                 Case { Problem::hum, "Hum", "H", "hum", "Remove Hum", "Remove Hum", "Remove the Hum", "Remove ", "Hum", "Hum" },
                 Case { (Problem::Kind) 5, "", "", "", "", "", "", "Fix All ", "", "" },
                 Case { (Problem::Kind) -1, "", "", "", "", "", "", "Fix All ", "", "" } })
        {
            EXPECT_EQ (Problem::getName (c.kind), c.name);
            EXPECT_EQ (Problem::getLetter (c.kind), c.letter);
            EXPECT_EQ (Problem::getPluralName (c.kind), c.plural);
            EXPECT_EQ (Problem::getFixName (c.kind), c.fix);
            EXPECT_EQ (Problem::getFixOneName (c.kind), c.fixOne);
            EXPECT_EQ (Problem::getFixThisName (c.kind), c.fixThis);
            EXPECT_EQ (Problem::getFixAllPrefix (c.kind), c.prefix);
            EXPECT_EQ (Problem::describeCount (c.kind, 1), c.one);
            EXPECT_EQ (Problem::describeCount (c.kind, 5), c.five);
        }
    }

    TEST (Problem, Descriptions)
    {
        // Levels are rounded to whole decibels, 12.6 to 13 and 7.2 to 7, but damaged audio keeps
        // one decimal. Channels are mentioned when just some are flagged: { false, true } names
        // channel 2, counted from 1, and three of four gives a number. All flagged, or an empty
        // list, adds nothing.
        struct Case { Problem value; const char* text; };

        for (const auto& c : {
                 Case { problem (Problem::plosive, { 0, 10 }, 12.6f), "Plosive: a low-frequency pop, 13 dB over the voice's usual lows" },
                 Case { problem (Problem::sibilance, { 0, 10 }, 7.2f), "Sibilance: a harsh S, 7 dB over the voice" },
                 Case { problem (Problem::damagedAudio, { 0, 10 }, -40.0f, { false, true }),
                        "Damaged audio: held flat at -40.0 dB, so what was there is gone, in channel 2" },
                 Case { problem (Problem::click, { 0, 10 }, 0.0f, { true, true }), "Click: a few samples that don't belong" },
                 Case { problem (Problem::click, { 0, 10 }, 0.0f, { true, false, true, true }),
                        "Click: a few samples that don't belong, in 3 channels" },
                 Case { problem (Problem::hum, { 0, 10 }, 24.4f, {}, 50.0f), "Hum: 50 Hz mains hum, 24 dB over its surroundings" } })
        {
            EXPECT_EQ (c.value.describe(), c.text);
        }
    }

    TEST (Problem, FindProblemAtMeasuresDistanceFromTheNearestEdge)
    {
        const std::vector<Problem> problems { problem (Problem::click, { 100, 200 }), problem (Problem::hum, { 0, 1000 }),
                                              problem (Problem::plosive, { 211, 300 }) };

        // A range's last sample is its end minus 1, so 200 is 1 away from the click. 208 is 9 away
        // from it but 3 from the plosive, which wins. Position 600 lies inside the hum yet gives
        // the plosive, 301 away. From -5 the click is 105 away, so a limit of 105 finds it and 104
        // doesn't, though the hum starts 5 away.
        struct Case { juce::int64 position, maxDistance; int found; };   // index, -1 for none

        for (const auto& c : { Case { 150, 0, 0 }, Case { 200, 1, 0 }, Case { 200, 0, -1 }, Case { 90, 10, 0 },
                               Case { 90, 9, -1 }, Case { 208, 10, 2 }, Case { 600, 1000, 2 }, Case { -5, 105, 0 }, Case { -5, 104, -1 } })
        {
            const auto* found = findProblemAt (problems, c.position, c.maxDistance);
            // found points into problems, so the subtraction gives its index; null has to be
            // turned into -1 before that.
            EXPECT_EQ (found == nullptr ? -1 : (int) (found - problems.data()), c.found) << c.position << " " << c.maxDistance;
        }

        // At 205 both lie 6 away: the later one wins.
        EXPECT_EQ (findProblemAt (problems, 205, 10), &problems[2]);
    }

    TEST (Problem, ColumnsCoveredPerChannel)
    {
        // The click is flagged for channel 2 only, the damaged stretch has no flags and counts for
        // every channel, and the hum would fill all the columns if it weren't left out.
        const std::vector<Problem> problems { problem (Problem::click, { 105, 106 }, 0.0f, { false, true }),
                                              problem (Problem::damagedAudio, { 300, 420 }),
                                              problem (Problem::hum, { 0, 1000 }) };
        const auto columns = [] (std::initializer_list<int> set, int count)
        {
            std::vector<bool> v ((size_t) count, false);
            for (int i : set)
                v[(size_t) i] = true;
            return v;
        };

        // 100 samples a column from 0: the one-sample click still sets its column.
        EXPECT_EQ (findProblemColumns (problems, 1, 0.0, 100.0, 6), columns ({ 1, 3, 4 }, 6));
        EXPECT_EQ (findProblemColumns (problems, 0, 0.0, 100.0, 6), columns ({ 3, 4 }, 6));
        // Channel 5 has no flag in any list, but the damaged stretch still counts there. The
        // columns start at 250, 350 and 450, so 300 to 420 touches the first two.
        EXPECT_EQ (findProblemColumns (problems, 5, 250.0, 100.0, 3), columns ({ 0, 1 }, 3));
        // A column width of zero covers nothing but still gives the number of columns asked for.
        EXPECT_EQ (findProblemColumns (problems, 1, 0.0, 0.0, 3), columns ({}, 3));
        EXPECT_TRUE (findProblemColumns (problems, 1, 0.0, 100.0, 0).empty());
    }
}
