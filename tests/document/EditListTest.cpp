/*
 * Tests EditList, which describes audio as a row of segments, each a stretch of a workspace or,
 * with a null workspace, silence. The edits return a new list and leave the old one alone, whereas
 * append changes the list itself. Results are compared with plain vectors of ramp values, where a
 * value shows which source frame was read. Besides the frames, the tests watch the structure:
 * neighbours that continue each other must be merged, starts and length must add up, and positions
 * outside the list are clamped or read as silence. A long random run then checks the edits against
 * a vector treated the same way.
 */
#include <gtest/gtest.h>

#include "document/DocumentFixtures.h"

#include <random>

using namespace varn;
using varn::test::rampValue;
using Range = EditList::Range;

namespace
{
    // The frames a list reads, channel 0, as a plain vector.
    std::vector<float> framesOf (const EditList& list)
    {
        const auto buffer = test::readAll (list, 1);
        // Two pointers can't be elements of a float vector, so the braces pick the constructor
        // that copies a range. The copy matters, as the buffer is gone once the function returns.
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
    }

    // The end is exclusive, as in the list's ranges: 10 to 20 gives ten values, and equal bounds
    // give none.
    std::vector<float> rampFrames (juce::int64 from, juce::int64 to)
    {
        std::vector<float> v;
        for (auto i = from; i < to; ++i)
            v.push_back (rampValue (0, i));
        return v;
    }

    // Joins two runs of frames, so an expected result reads in the order of its pieces. The left
    // side is taken by value, so the caller's vector isn't changed.
    std::vector<float> operator+ (std::vector<float> a, const std::vector<float>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // Round brackets are needed here: they mean a count and a value, where braces would mean a
    // list of two elements.
    std::vector<float> zeros (size_t n) { return std::vector<float> (n, 0.0f); }
}

//==============================================================================
TEST (EditListBuild, AppendMergesWhatContinues)
{
    const auto ws = test::makeWorkspace (test::makeRamp (1, 100));
    EditList list (1, 48000.0);

    // A segment without frames is dropped, so no empty segment enters the list.
    list.append (Segment { ws, 0, 0 });
    EXPECT_EQ (list.getNumSegments(), 0);

    // Silence has no position in a source, so offsets 0 and 55 don't matter and the two merge into
    // one segment of 15 frames.
    list.append (Segment { nullptr, 0, 10 });
    list.append (Segment { nullptr, 55, 5 });
    EXPECT_EQ (list.getNumSegments(), 1);
    EXPECT_EQ (list.getLength(), 15);

    // Frames 10 to 30 are followed by 30 to 35, which continue them and make one segment of 25.
    // The second 30 to 35 would have to start at 35 to continue, so it stands alone. The starts
    // are thus 0, 15 and 15 + 25 = 40, and the length is 45.
    list.append (Segment { ws, 10, 20 });
    list.append (Segment { ws, 30, 5 });   // continues: merged
    list.append (Segment { ws, 30, 5 });   // repeats: a segment of its own
    EXPECT_EQ (list.getNumSegments(), 3);
    EXPECT_EQ (list.getStarts(), (std::vector<juce::int64> { 0, 15, 40 }));
    EXPECT_EQ (list.getLength(), 45);
    EXPECT_TRUE (list.isValid());

    auto twice = EditList::silence (1, 48000.0, 3);
    twice.append (Segment { ws, 0, 4 });
    // Here the list is both source and target, so append must not trip over segments it is adding
    // itself. The 3 silent and 4 ramp frames double to 14, and nothing merges at the join, where
    // ramp meets silence.
    twice.append (twice);
    EXPECT_EQ (twice.getLength(), 14);
    EXPECT_EQ (twice.getNumSegments(), 4);
    EXPECT_TRUE (twice.isValid());

    // Sources of length zero give a list without segments, not one with an empty segment.
    EXPECT_EQ (EditList::silence (2, 48000.0, 0).getNumSegments(), 0);
    EXPECT_EQ (EditList::fromWorkspace (test::makeWorkspace (juce::AudioBuffer<float> (2, 0))).getNumSegments(), 0);
}

TEST (EditListBuild, FindSegment)
{
    auto list = test::makeRampList (1, 100).insertSilence (40, 10); // 0..40, 40..50, 50..110

    struct Case { juce::int64 position; int segment; };
    // A segment owns its start but not its end: 39 is in the first and 40 already in the second.
    // The length itself, 110, is outside, and like -1 it gives -1.
    for (auto [position, segment] : { Case { -1, -1 }, Case { 0, 0 }, Case { 39, 0 }, Case { 40, 1 },
                                      Case { 49, 1 }, Case { 50, 2 }, Case { 109, 2 }, Case { 110, -1 } })
        EXPECT_EQ (list.findSegment (position), segment) << position;
}

TEST (EditListEdit, TableOfEdits)
{
    const auto list = test::makeRampList (1, 100);
    const auto other = test::makeRampList (1, 30); // same frames as the first 30, another workspace

    // Each case holds the finished result of an edit; since all start from the same list, they
    // would also go wrong if an edit changed that list.
    struct Case
    {
        const char* name;
        EditList result;
        std::vector<float> expected;
    };

    // Ranges and positions are clamped to the list before they act. Replacing 150 to 200 in 100
    // frames removes nothing and appends, inserting at -7 means at 0, and silencing 90 to 200
    // blanks the last ten frames without making the list longer.
    const std::vector<Case> cases {
        { "extract inside",            list.extract ({ 10, 20 }),                rampFrames (10, 20) },
        { "extract outside",           list.extract ({ 200, 300 }),              {} },
        { "extract clamped",           list.extract ({ -10, 5 }),                rampFrames (0, 5) },
        { "erase middle",              list.erase ({ 10, 90 }),                  rampFrames (0, 10) + rampFrames (90, 100) },
        { "erase empty",               list.erase ({ 50, 50 }),                  rampFrames (0, 100) },
        { "erase outside",             list.erase ({ 150, 160 }),                rampFrames (0, 100) },
        { "erase all",                 list.erase ({ -5, 500 }),                 {} },
        { "insert negative",           list.insert (-7, other),                  rampFrames (0, 30) + rampFrames (0, 100) },
        { "insert beyond",             list.insert (1000, other),                rampFrames (0, 100) + rampFrames (0, 30) },
        { "insert middle",             list.insert (50, other),                  rampFrames (0, 50) + rampFrames (0, 30) + rampFrames (50, 100) },
        { "replace past end",          list.replace ({ 150, 200 }, other),       rampFrames (0, 100) + rampFrames (0, 30) },
        { "replace running past end",  list.replace ({ 90, 200 }, other),        rampFrames (0, 90) + rampFrames (0, 30) },
        { "replace shorter",           list.replace ({ 10, 80 }, other),         rampFrames (0, 10) + rampFrames (0, 30) + rampFrames (80, 100) },
        { "silence past end",          list.silenceRange ({ 90, 200 }),          rampFrames (0, 90) + zeros (10) },
        { "silence middle",            list.silenceRange ({ 20, 30 }),           rampFrames (0, 20) + zeros (10) + rampFrames (30, 100) },
        { "insert silence",            list.insertSilence (100, 5),              rampFrames (0, 100) + zeros (5) },
        { "insert no silence",         list.insertSilence (10, 0),               rampFrames (0, 100) },
        { "silence into empty",        EditList (1, 48000.0).insertSilence (0, 8), zeros (8) },
    };

    for (const auto& c : cases)
    {
        // The name tells which row failed. Channel count and rate are checked too, because even an
        // empty result has to keep them.
        EXPECT_EQ (framesOf (c.result), c.expected) << c.name;
        EXPECT_EQ ((size_t) c.result.getLength(), c.expected.size()) << c.name;
        EXPECT_EQ (c.result.getNumChannels(), 1) << c.name;
        EXPECT_EQ (c.result.getSampleRate(), 48000.0) << c.name;
        EXPECT_TRUE (c.result.isValid()) << c.name;
    }

    EXPECT_EQ (list.silenceRange ({ 90, 200 }).getLength(), 100);
    // Eight silent frames go in front, then 0 to 20 is silenced, which adds 12 more. They must
    // merge into one silence of 20, followed by the rest of the ramp.
    EXPECT_EQ (list.insertSilence (0, 8).silenceRange ({ 0, 20 }).getNumSegments(), 2); // silences merged
}

TEST (EditListEdit, CuttingOutAndPuttingBackGivesOneSegment)
{
    const auto list = test::makeRampList (2, 1000);
    const auto cut = list.extract ({ 300, 400 });
    // The erase leaves two segments, 0 to 300 and 400 to 1000. The piece put back continues the
    // first and is continued by the second, so both joins have to merge for the list to equal the
    // one it came from.
    const auto restored = list.erase ({ 300, 400 }).insert (300, cut);
    EXPECT_EQ (restored, list);
    EXPECT_EQ (restored.getNumSegments(), 1);
}

TEST (EditListRead, SilenceBetweenWorkspaces)
{
    const auto list = test::makeRampList (2, 100).insertSilence (40, 20);
    juce::AudioBuffer<float> dest (2, 100);
    dest.clear();
    // Position 30 lands at index 10, so an index is the position less 20. The silence at 40 to 60
    // fills indices 20 to 39, and index 40 is position 60, which holds ramp frame 40 because the
    // silence pushed it back by 20.
    list.read (dest, 10, 30, 90); // 30 .. 120 of a 120-frame list, then 0 beyond

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (dest.getSample (c, 10), rampValue (c, 30));
        EXPECT_EQ (dest.getSample (c, 19), rampValue (c, 39));
        EXPECT_EQ (dest.getMagnitude (c, 20, 20), 0.0f);
        EXPECT_EQ (dest.getSample (c, 40), rampValue (c, 40));
        EXPECT_EQ (dest.getSample (c, 99), rampValue (c, 99));
    }

    juce::AudioBuffer<float> beyond (2, 10);
    beyond.applyGain (0.0f);
    // Plants a value that isn't zero, so the check below fails if read leaves the buffer untouched
    // past the end instead of writing silence.
    beyond.setSample (0, 0, 5.0f);
    list.read (beyond, 0, 500, 10);
    EXPECT_EQ (beyond.getMagnitude (0, 10), 0.0f);
}

TEST (EditListQueries, WorkspacesRateAndChannels)
{
    const auto a = test::makeRampList (1, 100);
    const auto b = test::makeRampList (1, 100);
    // Mixes several stretches of both workspaces with a silence. Each workspace should be reported
    // once, in the order of first use, and the silence not at all.
    const auto list = a.insert (10, a).insert (50, b).insert (70, a).insertSilence (5, 5);

    const auto used = list.getWorkspaces();
    ASSERT_EQ (used.size(), 2u);
    EXPECT_EQ (used[0], a.getSegments()[0].workspace);
    EXPECT_EQ (used[1], b.getSegments()[0].workspace);

    // Only the rate is replaced: segments and length in frames stay, so nothing is resampled.
    const auto faster = list.withSampleRate (96000.0);
    EXPECT_EQ (faster.getLength(), list.getLength());
    EXPECT_EQ (faster.getSampleRate(), 96000.0);
    EXPECT_EQ (faster.getSegments(), list.getSegments());

    // A stereo stretch in a mono list is not refused, but the list is no longer valid.
    const auto mixed = a.insert (50, test::makeRampList (2, 10));
    EXPECT_EQ (mixed.getNumChannels(), 1);
    EXPECT_FALSE (mixed.isValid());
    EXPECT_EQ (framesOf (mixed), rampFrames (0, 50) + rampFrames (0, 10) + rampFrames (50, 100));
}

// Thousands of random edits against a plain vector of frames: both must read the same, and
// the list must keep its invariants (including the merge rule) throughout.
TEST (EditListRandomised, MatchesAPlainVector)
{
    // The fixed seed makes a failing step come up again on the next run. The distribution isn't
    // fixed by the C++ standard, so another library may produce other edits.
    std::mt19937 random (12345);
    auto pick = [&] (juce::int64 lo, juce::int64 hi) { return std::uniform_int_distribution<juce::int64> (lo, hi) (random); };

    const auto source = test::makeRampList (1, 5000);
    auto list = source.extract ({ 0, 600 });
    std::vector<float> reference = rampFrames (0, 600);

    for (int step = 0; step < 4000; ++step)
    {
        const auto length = (juce::int64) reference.size();
        // Both ends may lie up to 20 frames outside the list, so clamping is tested all the time,
        // as are empty ranges when the two are equal or lie outside.
        const auto a = pick (-20, length + 20), b = pick (-20, length + 20);
        const Range range (juce::jmin (a, b), juce::jmax (a, b));
        // The vector has no clamping of its own, so the range is limited first: the start to the
        // list, then the end to between that start and the length. The iterators below would
        // otherwise leave the vector.
        const auto start = juce::jlimit ((juce::int64) 0, length, range.getStart());
        const auto end = juce::jlimit (start, length, range.getEnd());

        // The piece may run past the 5000 source frames and is then cut: from 4990 with 40 asked
        // for, 10 remain. The expected frames therefore use the piece's real length.
        const auto from = pick (0, 4990);
        const auto piece = source.extract ({ from, from + pick (0, 40) });
        const auto pieceFrames = rampFrames (from, from + piece.getLength());

        switch (pick (0, 4))
        {
            case 0:
                list = list.erase (range);
                reference.erase (reference.begin() + start, reference.begin() + end);
                break;

            case 1:
            {
                list = list.insert (range.getStart(), piece);
                const auto at = juce::jlimit ((juce::int64) 0, length, range.getStart());
                reference.insert (reference.begin() + at, pieceFrames.begin(), pieceFrames.end());
                break;
            }

            case 2:
            {
                list = list.replace (range, piece);
                // A range wholly past the end gives head and tail equal to the length, so nothing
                // is erased and the piece is appended, as the list does it.
                const auto tail = juce::jmax (start, juce::jmin (range.getEnd(), length));
                const auto head = juce::jmin (start, length);
                reference.erase (reference.begin() + head, reference.begin() + tail);
                reference.insert (reference.begin() + head, pieceFrames.begin(), pieceFrames.end());
                break;
            }

            case 3:
                // Silencing overwrites frames in place and never changes the length, even when the
                // range sticks out.
                list = list.silenceRange (range);
                std::fill (reference.begin() + start, reference.begin() + end, 0.0f);
                break;

            default:
            {
                // Counts of zero and below are included on purpose; the list must ignore them, and
                // the vector is left alone.
                const auto n = pick (-2, 15);
                list = list.insertSilence (range.getStart(), n);
                if (n > 0)
                    reference.insert (reference.begin() + juce::jlimit ((juce::int64) 0, length, range.getStart()), (size_t) n, 0.0f);
                break;
            }
        }

        ASSERT_TRUE (list.isValid()) << "step " << step;
        ASSERT_EQ (list.getLength(), (juce::int64) reference.size()) << "step " << step;

        for (size_t i = 1; i < list.getSegments().size(); ++i)
        {
            const auto& prev = list.getSegments()[i - 1];
            const auto& next = list.getSegments()[i];
            // Two neighbours must not both be silence, and the second must not start where the
            // first ends in the same workspace. Offset 10 with length 20 followed by offset 30,
            // for instance, should have been one segment.
            ASSERT_FALSE (prev.workspace == next.workspace
                          && (prev.workspace == nullptr || prev.offset + prev.length == next.offset)) << "step " << step;
        }

        // Comparing all frames is the costly check, so it runs at every 50th step and at each of
        // the last nine; structure and length are checked at every step.
        if (step % 50 == 0 || step > 3990)
        {
            ASSERT_EQ (framesOf (list), reference) << "step " << step;
        }

        // A random window, read at a random place in a larger buffer.
        const auto position = pick (-30, length + 30);
        const auto count = (int) pick (1, 64);
        // Four spare samples on either side let the read start at index 4, so a mistake in the
        // destination offset shows up.
        juce::AudioBuffer<float> window (1, count + 8);
        window.clear();
        list.read (window, 4, position, count);

        for (int i = 0; i < count; ++i)
        {
            const auto frame = position + i;
            // Frames before the start or past the end are expected as silence, so a window may
            // hang over either edge.
            const float expected = frame >= 0 && frame < (juce::int64) reference.size() ? reference[(size_t) frame] : 0.0f;
            ASSERT_EQ (window.getSample (0, 4 + i), expected) << "step " << step << " frame " << frame;
        }
    }
}

//==============================================================================
TEST (EditListRead, InPlaceOnlyWithinOneSegmentHeldAsFloats)
{
    // A ramp with a second of silence inserted at 1000: the frames either side read in place,
    // and they are the frames read() gives; silence, a span over a join and frames past the end
    // do not.
    const auto list = test::makeRampList (2, 4000).insertSilence (1000, 500);
    // The list has 4500 frames: ramp to 1000, silence to 1500, ramp to the end. 900 with 200
    // frames crosses into the silence, 4000 with 600 would need 4600 frames, and 4400 with 100
    // ends exactly at the end and is allowed.
    struct Case { juce::int64 position; int frames; bool inPlace; };
    for (const auto& c : { Case { 0, 1000, true }, Case { 1500, 2000, true }, Case { 900, 200, false },
                           Case { 1000, 100, false }, Case { 4000, 600, false }, Case { 4400, 100, true },
                           Case { -10, 20, false } })
    {
        // The pointers start as null and are looked at only after a call that returned true.
        const float* channels[2] {};
        ASSERT_EQ (list.readInPlace (channels, c.position, c.frames), c.inPlace) << c.position;
        if (! c.inPlace)
            continue;
        juce::AudioBuffer<float> read (2, c.frames);
        list.read (read, 0, c.position, c.frames);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.frames; ++i)
                ASSERT_EQ (channels[ch][i], read.getSample (ch, i)) << c.position << ", channel " << ch << ", frame " << i;
    }
}
