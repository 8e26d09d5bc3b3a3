/*
 * Checks where Snap moves an edit position: to a grid of CD frames, blocks or beats, to a change
 * of sign in one channel, or, with nudge, a whole range one step to either side. The audio is
 * built in memory with its crossings at known frames, so the expected results are exact. Positions
 * run from 0 to the length, and the length itself is valid as the place after the last frame. A
 * search that finds nothing returns the position it was given, held inside the audio, while a
 * nudge that can't move returns no range. The tables point to lists that are locals of the same
 * test, so those are declared first.
 */
#include "document/Snap.h"
#include "DocumentFixtures.h"
#include "RangePrinting.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    using int64 = juce::int64;
    using Range = juce::Range<int64>;

    // One channel with one value per frame, so an index in the braces is the frame number used in
    // the tables.
    EditList listOf (std::initializer_list<float> values, double sampleRate = 48000.0)
    {
        juce::AudioBuffer<float> buffer (1, (int) values.size());
        int i = 0;

        for (auto v : values)
            buffer.setSample (0, i++, v);

        return test::makeEditList (std::move (buffer), sampleRate);
    }

    // Alternating 50 frames at +0.5 and 50 at -0.5: crossings at every multiple of 50.
    EditList squareList (int numFrames)
    {
        juce::AudioBuffer<float> buffer (1, numFrames);

        for (int i = 0; i < numFrames; ++i)
            buffer.setSample (0, i, (i / 50) % 2 == 0 ? 0.5f : -0.5f);

        return test::makeEditList (std::move (buffer));
    }

    //==============================================================================
    TEST (Snap, GridModes)
    {
        // 44100 / 75 gives 588 samples per CD frame. Position 300 is nearer to 588 than to 0, and
        // 1900 / 588 is about 3.2, so it goes to 3 * 588 = 1764.
        const auto cd = EditList::silence (1, 44100.0, 2000);
        const auto beats = EditList::silence (1, 48000.0, 100000);
        const auto short1000 = EditList::silence (1, 48000.0, 1000);

        // A tempo of 0 means that none is set. firstBeat is where the beat grid starts and has no
        // effect in the other modes listed here.
        struct Case { const EditList* audio; SnapMode mode; int64 position; double tempo; int64 firstBeat; int64 expected; };
        // At 120 BPM and 48 kHz a beat is 24000 frames, so a grid from 1000 has its next line at
        // 25000 and the halfway point at 13000; that is why 13100 and 12900 part ways. At 90 BPM a
        // beat is 32000 frames. A mode that isn't known has no grid, but the position is still
        // held between 0 and the length.
        const Case cases[] = {
            { &cd, SnapMode::cdFrames, 300, 0, 0, 588 },
            { &cd, SnapMode::cdFrames, 293, 0, 0, 0 },
            { &cd, SnapMode::cdFrames, 294, 0, 0, 588 },            // halves away from zero
            { &cd, SnapMode::cdFrames, 1900, 0, 0, 1764 },
            { &short1000, SnapMode::blocks28, 41, 0, 0, 28 },
            { &short1000, SnapMode::blocks28, 42, 0, 0, 56 },
            { &short1000, SnapMode::blocks64, 95, 0, 0, 64 },
            { &short1000, SnapMode::blocks64, 999, 0, 0, 1000 },    // 1024 lies past the end
            { &short1000, SnapMode::blocks64, -40, 0, 0, 0 },
            { &beats, SnapMode::beats, 13100, 0, 1000, 25000 },      // no tempo: 120 BPM
            { &beats, SnapMode::beats, 12900, 0, 1000, 1000 },
            { &beats, SnapMode::beats, 900, 0, 1000, 1000 },
            { &beats, SnapMode::beats, 13100, 60.0, 1000, 1000 },     // 48000 frames a beat
            { &beats, SnapMode::beats, 30000, 90.0, 0, 32000 },
            { &short1000, (SnapMode) 7, 123, 0, 0, 123 },
            { &short1000, (SnapMode) 7, 5000, 0, 0, 1000 },
        };

        for (auto& c : cases)
            EXPECT_EQ (Snap::snap (*c.audio, c.position, c.mode, c.tempo, c.firstBeat), c.expected)
                << (int) c.mode << " at " << c.position;

        // Without a rate there is no grid; the position stays.
        EXPECT_EQ (Snap::snap (EditList::silence (1, 0.0, 1000), 300, SnapMode::cdFrames, 0, 0), 300);
    }

    TEST (Snap, ZeroCrossingSearch)
    {
        //                           0     1     2     3      4      5      6      7      8     9
        const auto steps = listOf ({ 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, 1.0f, 1.0f });
        // The sign changes at the very last frame, so there is no frame after the crossing to land
        // on.
        const auto endsCrossing = listOf ({ 1.0f, 1.0f, 1.0f, -1.0f });
        const auto silence = EditList::silence (2, 48000.0, 1000);
        // Zeros and then negative values, to tell a position inside the silence from one at its
        // edge.
        const auto fromSilence = listOf ({ 0.0f, 0.0f, 0.0f, -0.5f, -0.5f });
        const auto one = listOf ({ 0.5f });

        // The search looks outwards for a frame whose sign differs from that at the position. The
        // result is the first frame after the change: from 0 in steps, frame 3 is the first
        // negative one and the answer is 3; from 9, frame 7 is the nearest negative one and the
        // answer is 7 + 1 = 8.
        struct Case { const EditList* audio; int64 position; int64 radius; int channel; int64 expected; };
        // From 5, frames 8 and 2 both lie 3 away with the other sign, and forward wins. The radius
        // is inclusive: frame 3 is found from 0 with radius 3 but not with 2. In fromSilence, 0
        // and 1 are followed by another zero and stay, while 2 is followed by -0.5 and moves. A
        // channel that doesn't exist, above or below the range, gives the held position.
        const Case cases[] = {
            { &steps, 0, 100, 0, 3 },
            { &steps, 4, 100, 0, 3 },          // the frame of the other sign is one back
            { &steps, 5, 100, 0, 8 },          // forward is tried first at each distance
            { &steps, 6, 100, 0, 8 },
            { &steps, 8, 100, 0, 8 },
            { &steps, 9, 100, 0, 8 },
            { &steps, 0, 2, 0, 0 },            // beyond the radius
            { &steps, 0, 3, 0, 3 },
            { &steps, 0, 0, 0, 0 },
            { &steps, 42, 100, 0, 8 },         // the position is held inside the audio first
            { &endsCrossing, 1, 100, 0, 4 },   // a crossing at the last frame goes to the end
            { &silence, 500, 100, 0, 500 },
            { &fromSilence, 0, 100, 0, 0 },    // already in digital silence
            { &fromSilence, 1, 100, 0, 1 },
            { &fromSilence, 2, 100, 0, 3 },    // 0 counts as not negative
            { &one, 5, 100, 0, 1 },
            { &one, -3, 100, 0, 0 },
            { &silence, 2000, 100, 2, 1000 },  // no such channel
            { &silence, 500, 100, -1, 500 },
        };

        for (auto& c : cases)
            EXPECT_EQ (Snap::findZeroCrossing (*c.audio, c.position, c.radius, c.channel), c.expected)
                << "at " << c.position << " radius " << c.radius;
    }

    TEST (Snap, ZeroCrossingsOfASine)
    {
        // 440 Hz at 48 kHz: the sine is negative from frame 55 to 109 and positive again at 110.
        const auto sine = test::makeSineList (2, 48000);

        // The nearest positive frame is 110 going forward, 10 away; going back it is 54, 46 away.
        EXPECT_EQ (Snap::findZeroCrossing (sine, 100, 16384, 0), 110);
        // Here going back is shorter: frame 54 is positive and 6 away, so the crossing is at 55.
        EXPECT_EQ (Snap::findZeroCrossing (sine, 60, 16384, 0), 55);
        EXPECT_EQ (Snap::snap (sine, 100, SnapMode::zeroCrossings, 0, 0), 110);

        // Channel 1 is a quarter turn behind, so it crosses 27 frames later.
        const auto onSecond = Snap::findZeroCrossing (sine, 80, 16384, 1);
        // The first channel's change at about 54.5 plus a quarter period of about 27.3 gives 81.8,
        // and the first whole frame after that is 82.
        EXPECT_EQ (onSecond, 82);
    }

    TEST (Snap, SearchesWiderThanOneReadBlock)
    {
        // The only crossing lies 10000 frames away, past several cached blocks.
        juce::AudioBuffer<float> buffer (1, 30000);

        for (int i = 0; i < 30000; ++i)
            buffer.setSample (0, i, i < 20000 ? 0.25f : -0.25f);

        const auto list = test::makeEditList (std::move (buffer));
        // From 10000 the change is 10000 frames ahead, and from 29999 frame 19999 is 10000 back,
        // both within the radius of 16384. From 2000 it is 18000 away, out of reach, so the
        // position stays.
        EXPECT_EQ (Snap::findZeroCrossing (list, 10000, 16384, 0), 20000);
        EXPECT_EQ (Snap::findZeroCrossing (list, 29999, 16384, 0), 20000);
        EXPECT_EQ (Snap::findZeroCrossing (list, 2000, 16384, 0), 2000);
    }

    //==============================================================================
    TEST (Snap, NudgeByOneFrame)
    {
        const auto audio = EditList::silence (1, 48000.0, 1000);

        // Both edges move or neither does: a range that touches the start can't go back and one
        // that touches the end can't go forward. An empty range behaves as a cursor and may reach
        // 1000, the place after the last frame.
        struct Case { Range range; bool forward; std::optional<Range> expected; };
        const Case cases[] = {
            { { 10, 20 }, true, Range { 11, 21 } },
            { { 10, 20 }, false, Range { 9, 19 } },
            { { 10, 10 }, false, Range { 9, 9 } },
            { { 0, 20 }, false, std::nullopt },
            { { 10, 1000 }, true, std::nullopt },
            { { 999, 999 }, true, Range { 1000, 1000 } },
        };

        for (auto& c : cases)
            EXPECT_EQ (Snap::nudge (audio, c.range, c.forward, false), c.expected) << c.range.getStart();
    }

    TEST (Snap, NudgeToZeroCrossings)
    {
        const auto square = squareList (1000);
        juce::AudioBuffer<float> dc (1, 100000);
        // A constant 0.1 has no change of sign, so there is nowhere for an edge to go.
        juce::FloatVectorOperations::fill (dc.getWritePointer (0), 0.1f, 100000);
        const auto noCrossing = test::makeEditList (std::move (dc));

        // Each edge looks for its own next crossing, so the length can change: [10, 120) is 110
        // frames long and becomes [50, 150), which is 100.
        struct Case { const EditList* audio; Range range; bool forward; std::optional<Range> expected; };
        // An edge already on a crossing has to leave it, or repeated nudges would stick: 50 goes
        // on to 100. If either edge finds nothing the whole nudge is refused, as it is when both
        // edges would meet and leave an empty range.
        const Case cases[] = {
            { &square, { 10, 120 }, true, Range { 50, 150 } },
            { &square, { 50, 100 }, true, Range { 100, 150 } },     // from a crossing to the next
            { &square, { 60, 120 }, false, Range { 50, 100 } },
            { &square, { 50, 100 }, false, std::nullopt },          // nothing before 50 but frame 0
            { &square, { 55, 60 }, true, std::nullopt },            // both edges land on 100
            { &square, { 960, 1000 }, true, std::nullopt },         // no room after the end
            { &square, { 60, 1000 }, false, Range { 50, 950 } },
            { &noCrossing, { 100, 200 }, true, std::nullopt },
        };

        for (auto& c : cases)
            EXPECT_EQ (Snap::nudge (*c.audio, c.range, c.forward, true), c.expected)
                << c.range.getStart() << " " << c.range.getEnd() << (c.forward ? " forward" : " backward");
    }

    TEST (Snap, ModeNames)
    {
        // Ties each mode's number to its name, so reordering the enum fails here. Numbers on
        // either side of the list, 5 and -1, give an empty name.
        const std::pair<int, const char*> names[] = {
            { 0, "Zero Crossings" }, { 1, "CD Frames" }, { 2, "Sony PS2" }, { 3, "Microsoft Xbox" },
            { 4, "Bars/Beats" }, { 5, "" }, { -1, "" },
        };

        for (auto& [mode, name] : names)
            EXPECT_EQ (Snap::getModeName ((SnapMode) mode), juce::String (name)) << mode;
    }
}
}
