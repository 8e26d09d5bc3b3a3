/*
 * Checks how a track's audio is divided into blocks. findBlocks finds the stretches between
 * silences; getBlocks starts from the blocks stored in the track, keeps those whose visible audio
 * is still found in the track, and makes new blocks of the sound that is left. A block holds its
 * whole clip, with the trimmed parts, and shows frames start to end of it; at is the track
 * position of the clip's frame 0, so the visible range is at + start to at + end.
 */
#include "document/TrackBlocks.h"
#include "DocumentFixtures.h"
#include "RangePrinting.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    using Range = juce::Range<juce::int64>;

    struct TrackBlocksTest : ::testing::Test
    {
        // Two separate stores, so that a piece of one can stand for audio foreign to the other.
        std::shared_ptr<const Workspace> first = test::makeWorkspace (test::makeRamp (1, 1000));
        std::shared_ptr<const Workspace> second = test::makeWorkspace (test::makeRamp (1, 1000, 5000));

        EditList silence (juce::int64 length) const   { return EditList::silence (1, 48000.0, length); }

        EditList piece (const std::shared_ptr<const Workspace>& w, juce::int64 from, juce::int64 to) const
        {
            return EditList::fromWorkspace (w).extract ({ from, to });
        }

        // Lays the lists end to end. The result starts with the same channel count and rate as
        // silence().
        static EditList join (std::initializer_list<EditList> lists)
        {
            EditList result (1, 48000.0);

            for (auto& list : lists)
                result.append (list);

            return result;
        }

        static std::vector<Range> visibleRanges (const std::vector<TrackBlock>& blocks)
        {
            std::vector<Range> ranges;

            for (auto& b : blocks)
                ranges.push_back (b.getVisibleRange());

            return ranges;
        }
    };

    TEST_F (TrackBlocksTest, SilenceSplitsBlocksAndTouchingStoresDoNot)
    {
        EXPECT_TRUE (findBlocks (silence (500)).empty());

        // The two pieces follow each other in the store, yet the 50 silent frames part them: 10 +
        // 100 = 110, and 110 + 50 = 160.
        const auto split = join ({ silence (10), piece (first, 0, 100), silence (50), piece (first, 100, 200) });
        EXPECT_EQ (findBlocks (split), (std::vector<Range> { { 10, 110 }, { 160, 260 } }));

        // Different stores without silence between them make one block.
        const auto touching = join ({ piece (first, 0, 100), piece (second, 0, 100), silence (5) });
        EXPECT_EQ (findBlocks (touching), (std::vector<Range> { { 0, 200 } }));

        // No blocks are stored, so getBlocks has to make both. A new block has nothing trimmed:
        // its audio is just the visible part and start is 0.
        Track track { 1, "T", split, {} };
        const auto blocks = getBlocks (track);
        ASSERT_EQ (blocks.size(), 2u);
        EXPECT_EQ (blocks[1].at, 160);
        EXPECT_EQ (blocks[1].start, 0);
        EXPECT_EQ (blocks[1].end, 100);
        EXPECT_EQ (blocks[1].audio, piece (first, 100, 200));
    }

    TEST_F (TrackBlocksTest, ABlockKeepsItsIdentityAcrossEdits)
    {
        // A trimmed block: frames 50..250 of a longer clip, visible from 100.
        const TrackBlock block { EditList::fromWorkspace (first), 50, 50, 250 };
        // The block's frame 0 would lie at 50, so its frames 50 to 250 cover 100 to 300, where the
        // same audio is placed.
        Track track { 1, "T", join ({ silence (100), piece (first, 50, 250), silence (200) }), { block } };

        struct Step { const char* label; std::function<EditList (const EditList&)> edit; juce::int64 visibleStart; };
        const Step steps[] {
            { "where it was", [] (const EditList& a) { return a; }, 100 },
            { "silence inserted before", [this] (const EditList& a) { return a.insert (0, silence (40)); }, 140 },
            { "silence erased before", [] (const EditList& a) { return a.erase ({ 0, 90 }); }, 50 },
            { "other audio put after", [this] (const EditList& a) { return a.insert (a.getLength(), piece (second, 0, 30)); }, 50 },
            { "audio inserted before", [this] (const EditList& a) { return a.insert (0, piece (second, 100, 170)); }, 120 },
        };

        // The steps add up: each one edits the audio left by the one before. The start goes from
        // 100 to 140 with 40 frames inserted, to 50 with 90 erased, and to 120 with 70 inserted.
        for (auto& step : steps)
        {
            SCOPED_TRACE (step.label);
            track.audio = step.edit (track.audio);
            // Stored back, because the next step's call matches against these blocks. Without
            // this, it would look for the block where it lay at first.
            track.blocks = getBlocks (track);

            // Compares the whole clip of 1000 frames, so a new block made of the 200 visible ones
            // would not pass for the old one.
            const auto found = std::find_if (track.blocks.begin(), track.blocks.end(),
                                             [&] (const TrackBlock& b) { return b.audio == block.audio; });
            ASSERT_NE (found, track.blocks.end());
            EXPECT_EQ (found->start, 50);
            EXPECT_EQ (found->end, 250);
            EXPECT_EQ (found->getVisibleRange(), Range (step.visibleStart, step.visibleStart + 200));
        }

        // The other audio became blocks of its own, in order.
        EXPECT_EQ (visibleRanges (track.blocks), (std::vector<Range> { { 0, 70 }, { 120, 320 }, { 520, 550 } }));
    }

    TEST_F (TrackBlocksTest, AnOverwrittenBlockIsDroppedAndItsAudioReturnsAsNewBlocks)
    {
        const TrackBlock block { EditList::fromWorkspace (first), 50, 50, 250 };
        const auto before = join ({ silence (100), piece (first, 50, 250), silence (200) });
        // Frames 150 to 200 now come from the other store, so the stored block's audio is no
        // longer there in one piece.
        Track track { 1, "T", before.replace ({ 150, 200 }, piece (second, 0, 50)), { block } };

        const auto blocks = getBlocks (track);
        // The pieces of both stores touch, so they return as a single block from 100 to 300 that
        // has lost the trimmed parts of the old clip.
        ASSERT_EQ (blocks.size(), 1u);
        EXPECT_EQ (blocks[0].at, 100);
        EXPECT_EQ (blocks[0].start, 0);
        EXPECT_EQ (blocks[0].end, 200);
        EXPECT_EQ (blocks[0].audio, track.audio.extract ({ 100, 300 }));
    }

    TEST_F (TrackBlocksTest, OverlappingAndUnusableBlocksAreDropped)
    {
        const auto audio = join ({ silence (100), piece (first, 0, 300) });
        // Shows track frames 100 to 400, while part shows 200 to 300 within it. Both match the
        // audio, so only their order in the list decides.
        const TrackBlock whole { piece (first, 0, 300), 100, 0, 300 };
        const TrackBlock part { piece (first, 0, 300), 100, 100, 200 };   // found too, but overlaps

        Track track { 1, "T", audio, { whole, part } };
        auto blocks = getBlocks (track);
        ASSERT_EQ (blocks.size(), 1u);
        EXPECT_EQ (blocks[0], whole);

        // The second stored one wins when stored first.
        track.blocks = { part, whole };
        // With part taken first, whole overlaps it and is dropped. The sound on either side of
        // part becomes new blocks, and the result is ordered by position, not by the stored order.
        blocks = getBlocks (track);
        EXPECT_EQ (visibleRanges (blocks), (std::vector<Range> { { 100, 200 }, { 200, 300 }, { 300, 400 } }));
        EXPECT_EQ (blocks[1], part);

        // None of these four shows a valid range of its 300 frames: start must lie below end, and
        // both must stay within the clip. The audio then comes back as one new block from 100 to
        // 400.
        const TrackBlock empty { piece (first, 0, 300), 100, 50, 50 };
        const TrackBlock pastItsAudio { piece (first, 0, 300), 100, 0, 301 };
        const TrackBlock backwards { piece (first, 0, 300), 100, 200, 100 };
        const TrackBlock negative { piece (first, 0, 300), 100, -10, 100 };
        track.blocks = { empty, pastItsAudio, backwards, negative };
        blocks = getBlocks (track);
        ASSERT_EQ (blocks.size(), 1u);
        EXPECT_EQ (blocks[0].getVisibleRange(), Range (100, 400));
        EXPECT_EQ (blocks[0].start, 0);
    }
}
}
