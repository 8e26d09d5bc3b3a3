/*
 * Works out the blocks a track shows by matching its remembered blocks against the audio it now
 * holds. getBlocks looks for each remembered clip at its old place first, then wherever
 * searchPlaced can anchor it, and keeps those that do not clash. Whatever the kept blocks leave
 * uncovered of the ranges from findBlocks becomes new blocks. Ranges are half-open frame positions
 * on the track's timeline, and the track itself is not altered.
 */
#include "document/TrackBlocks.h"

#include <algorithm>
#include <optional>

namespace varn
{
    namespace
    {
        using Range = juce::Range<juce::int64>;

        // True when the clip lies unchanged inside the track from the position on: the same
        // stores at the same offsets, the same silences.
        bool findPlaced (const EditList& clip, const EditList& track, juce::int64 position)
        {
            // searchPlaced can propose a negative position when the clip's leading silence is
            // longer than what precedes the match, so both ends are checked before anything is
            // extracted.
            if (position < 0 || position + clip.getLength() > track.getLength())
                return false;

            const auto placed = track.extract ({ position, position + clip.getLength() });
            return placed.getSegments() == clip.getSegments();
        }

        // Where the clip now lies in the track, found from its first non-silent segment.
        std::optional<juce::int64> searchPlaced (const EditList& clip, const EditList& track)
        {
            const auto& clipSegments = clip.getSegments();
            const auto first = std::find_if (clipSegments.begin(), clipSegments.end(),
                                             [] (const Segment& s) { return ! s.isSilence(); });

            // A wholly silent clip has no segment to search by, so its block is found only at its
            // remembered place.
            if (first == clipSegments.end())
                return {};

            // How far into the clip the anchor segment begins: the length of the silence before
            // it.
            const auto p = clip.getStarts()[(size_t) std::distance (clipSegments.begin(), first)];
            const auto& segments = track.getSegments();

            for (size_t i = 0; i < segments.size(); ++i)
            {
                const auto& t = segments[i];

                // The track's segment must contain the whole anchor; it may be longer, because the
                // clip can be a cut from it.
                if (t.workspace != first->workspace
                     || first->offset < t.offset || first->offset + first->length > t.offset + t.length)
                    continue;

                // Where the clip would begin. With a track segment at 1000 playing from offset
                // 200, an anchor at offset 260 and p = 10, that is 1000 + 60 - 10 = 1050.
                const auto candidate = track.getStarts()[i] + (first->offset - t.offset) - p;

                if (findPlaced (clip, track, candidate))
                    return candidate;
            }

            return {};
        }

        bool overlaps (Range a, Range b)
        {
            // Ranges that only touch, such as 0..10 and 10..20, do not overlap.
            return a.getStart() < b.getEnd() && b.getStart() < a.getEnd();
        }
    }

    //==============================================================================
    std::vector<Range> findBlocks (const EditList& list)
    {
        std::vector<Range> ranges;
        const auto& segments = list.getSegments();

        for (size_t i = 0; i < segments.size(); ++i)
        {
            if (segments[i].isSilence() || segments[i].length <= 0)
                continue;

            const auto start = list.getStarts()[i];
            const Range range { start, start + segments[i].length };

            // Segments at 0..100, 100..250 and 300..400 with silence between the last two give
            // 0..250 and 300..400.
            if (ranges.empty() || ranges.back().getEnd() != range.getStart())
                ranges.push_back (range);
            else
                ranges.back().setEnd (range.getEnd());
        }

        return ranges;
    }

    std::vector<TrackBlock> getBlocks (const Track& track)
    {
        std::vector<TrackBlock> blocks;

        for (auto& remembered : track.blocks)
        {
            // Blocks from a file may be malformed: a negative or backwards used range is as
            // unusable as an empty one.
            if (! remembered.isUsable() || remembered.start < 0 || remembered.start > remembered.end)
                continue;

            const auto clip = remembered.audio.extract ({ remembered.start, remembered.end });
            std::optional<juce::int64> found;

            // The old place goes first so that an unmoved block stays put even when a copy of its
            // audio lies earlier in the track.
            if (findPlaced (clip, track.audio, remembered.at + remembered.start))
                found = remembered.at + remembered.start;
            else
                found = searchPlaced (clip, track.audio);

            if (! found)
                continue;

            auto block = remembered;
            // `at` is where frame 0 of the block's audio would lie, not its visible start: a block
            // with start 200 found at 1000 gets 800.
            block.at = *found - block.start;

            const auto visible = block.getVisibleRange();
            const bool clashes = std::any_of (blocks.begin(), blocks.end(),
                                              [&] (const TrackBlock& kept) { return overlaps (kept.getVisibleRange(), visible); });

            if (! clashes)
                blocks.push_back (std::move (block));
        }

        // Fixed before new blocks are appended, so that the loop below subtracts the remembered
        // blocks alone.
        const auto keptCount = blocks.size();

        for (auto range : findBlocks (track.audio))
        {
            std::vector<Range> pieces { range };

            for (size_t k = 0; k < keptCount; ++k)
            {
                const auto kept = blocks[k].getVisibleRange();
                std::vector<Range> remaining;

                for (auto piece : pieces)
                {
                    if (! overlaps (piece, kept))
                    {
                        remaining.push_back (piece);
                        continue;
                    }

                    // Up to two rests survive: 0..1000 minus a kept 300..500 leaves 0..300 and
                    // 500..1000, while a piece fully covered leaves nothing.
                    if (piece.getStart() < kept.getStart())
                        remaining.push_back ({ piece.getStart(), kept.getStart() });

                    if (kept.getEnd() < piece.getEnd())
                        remaining.push_back ({ kept.getEnd(), piece.getEnd() });
                }

                pieces = std::move (remaining);
            }

            // A new block owns just its piece, so its used range is the whole of its audio, from 0
            // to its length.
            for (auto piece : pieces)
                blocks.push_back ({ track.audio.extract (piece), piece.getStart(), 0, piece.getLength() });
        }

        std::stable_sort (blocks.begin(), blocks.end(), [] (const TrackBlock& a, const TrackBlock& b)
        {
            return a.at + a.start < b.at + b.start;
        });

        return blocks;
    }
}
