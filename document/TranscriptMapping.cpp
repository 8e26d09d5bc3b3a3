/*
 * Moves timed items from one edit list to another by way of the workspace frames beneath them.
 * buildIndex sorts the edited list's segments by workspace and offset, and findPieces looks up
 * where a stretch of source frames is played there. mapToEditedAudio splits each item along the
 * transcribed segments, gathers its pieces, joins those that play on into runs and keeps the runs
 * that are long enough. Workspaces are matched by pointer, so equal sound held in another
 * workspace is not found.
 */
#include "document/TranscriptMapping.h"

#include <algorithm>
#include <unordered_map>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        // A segment of the edited list by the frames of its workspace that it plays.
        struct Placement
        {
            int64 offset = 0, length = 0;   // within the workspace
            int64 position = 0;             // in the edited list
        };

        // The placements of one workspace sorted by offset, with the furthest end that any of
        // the first n reaches, so a lookup can stop as soon as nothing earlier can overlap.
        struct Placements
        {
            std::vector<Placement> sorted;
            // Same indexes as sorted, and never decreasing: placements covering 0..100, 10..30 and
            // 40..120 give 100, 100, 120.
            std::vector<int64> reach;
        };

        using Index = std::unordered_map<const Workspace*, Placements>;

        // The keys are plain pointers that own nothing, so the index must not outlive the edit
        // list it was built from.
        Index buildIndex (const EditList& edited)
        {
            Index index;
            const auto& segments = edited.getSegments();
            const auto& starts = edited.getStarts();

            for (size_t i = 0; i < segments.size(); ++i)
                if (! segments[i].isSilence())
                    index[segments[i].workspace.get()].sorted.push_back ({ segments[i].offset, segments[i].length, starts[i] });

            for (auto& [workspace, placements] : index)
            {
                auto& sorted = placements.sorted;
                // Both the binary search in findPieces and the running maximum below depend on
                // this order.
                std::sort (sorted.begin(), sorted.end(), [] (const Placement& a, const Placement& b) { return a.offset < b.offset; });

                int64 furthest = 0;

                for (auto& p : sorted)
                    placements.reach.push_back (furthest = std::max (furthest, p.offset + p.length));
            }

            return index;
        }

        // A stretch of the item found in the edited list.
        struct Piece
        {
            int64 start = 0, end = 0;   // in the edited list
            int64 itemOffset = 0;       // where it begins within the item
        };

        // Appends one piece for each placement that overlaps sourceStart .. sourceEnd; itemOffset
        // is where sourceStart lies within the item.
        void findPieces (const Placements& placements, int64 sourceStart, int64 sourceEnd, int64 itemOffset,
                         std::vector<Piece>& pieces)
        {
            const auto& sorted = placements.sorted;
            // The first placement that begins at or after the end of the stretch; only those
            // before it can overlap.
            auto j = std::lower_bound (sorted.begin(), sorted.end(), sourceEnd,
                                       [] (const Placement& p, int64 end) { return p.offset < end; }) - sorted.begin();

            // Walks backwards until reach shows that nothing from here down extends past
            // sourceStart. The index is signed, so it can step to -1 and end the loop.
            while (--j >= 0 && placements.reach[(size_t) j] > sourceStart)
            {
                const auto& p = sorted[(size_t) j];
                const auto from = std::max (sourceStart, p.offset);
                const auto to = std::min (sourceEnd, p.offset + p.length);

                // Still needed inside the walk: a short placement may end before sourceStart while
                // an earlier, longer one reaches past it. For source 100..200 and a placement of
                // offset 150, length 100 at position 1000, the overlap 150..200 becomes the piece
                // 1000..1050, 50 frames into the item.
                if (from < to)
                    pieces.push_back ({ p.position + from - p.offset, p.position + to - p.offset,
                                        itemOffset + from - sourceStart });
            }
        }
    }

    //==============================================================================
    std::vector<Annotation> mapToEditedAudio (const EditList& transcribed, const std::vector<Annotation>& words,
                                              const EditList& edited)
    {
        // Here the items keep their order and their ranges as given, without the clamping and
        // sorting done below.
        if (transcribed.getSegments() == edited.getSegments())
            return words;

        const auto index = buildIndex (edited);
        const auto& segments = transcribed.getSegments();
        const auto& starts = transcribed.getStarts();
        const auto length = transcribed.getLength();

        std::vector<Annotation> result;
        std::vector<Piece> pieces;

        for (auto& word : words)
        {
            const auto start = juce::jlimit ((int64) 0, length, word.range.getStart());
            // Limited from below by start, so a backwards range becomes empty and is skipped.
            const auto end = juce::jlimit (start, length, word.range.getEnd());

            if (start == end)
                continue;

            pieces.clear();

            for (auto i = (size_t) transcribed.findSegment (start); i < segments.size() && starts[i] < end; ++i)
            {
                const auto& segment = segments[i];
                const auto found = segment.isSilence() ? index.end() : index.find (segment.workspace.get());

                if (found == index.end())
                    continue;

                const auto partStart = std::max (start, starts[i]);
                const auto partEnd = std::min (end, starts[i] + segment.length);
                // From timeline to workspace frames: for an item at 500..900 and a segment
                // starting at 600 with offset 40, the part begins at source frame 40, 100 frames
                // into the item.
                const auto sourceStart = segment.offset + partStart - starts[i];
                findPieces (found->second, sourceStart, sourceStart + partEnd - partStart, partStart - start, pieces);
            }

            // Puts the pieces in playing order, which the joining of neighbours below relies on.
            std::sort (pieces.begin(), pieces.end(), [] (const Piece& a, const Piece& b)
            {
                return a.start != b.start ? a.start < b.start : a.itemOffset < b.itemOffset;
            });

            // A third of the clamped item, rounded down: 100 frames need 33, and an item of 2
            // frames still needs 1.
            const auto shortest = std::max ((int64) 1, (end - start) / 3);
            // Limits the search for repeats to this item's own results, so two items with the same
            // range both survive.
            const auto firstOfWord = result.size();

            const auto keep = [&] (int64 runStart, int64 runEnd)
            {
                const juce::Range<int64> range { runStart, runEnd };

                // A stretch that the transcribed audio held twice is found twice in the same place.
                const bool again = std::any_of (result.begin() + (std::ptrdiff_t) firstOfWord, result.end(),
                                                [&range] (const Annotation& a) { return a.range == range; });

                if (range.getLength() >= shortest && ! again)
                    result.push_back ({ range, word.text, word.confidence });
            };

            for (size_t p = 0; p < pieces.size();)
            {
                auto runEnd = pieces[p].end;
                // How far into the item the run has come. If the middle 100 of 300 frames were
                // cut, the second piece touches the first and has itemOffset 200 against a reached
                // of 100, so both join into one run of 200 frames. With the two pieces swapped,
                // the second would start a run of its own.
                auto reached = pieces[p].itemOffset + pieces[p].end - pieces[p].start;
                auto next = p + 1;

                // Joined while the edited list plays on the item's frames in their order.
                for (; next < pieces.size() && pieces[next].start == runEnd && pieces[next].itemOffset >= reached; ++next)
                {
                    runEnd = pieces[next].end;
                    reached = std::max (reached, pieces[next].itemOffset + pieces[next].end - pieces[next].start);
                }

                keep (pieces[p].start, runEnd);
                p = next;
            }
        }

        // Stable, so results with the same start stay in the order of their items.
        std::stable_sort (result.begin(), result.end(), [] (const Annotation& a, const Annotation& b)
        {
            return a.range.getStart() < b.range.getStart();
        });

        return result;
    }
}
