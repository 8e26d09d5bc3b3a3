/*
 * Holds the lowest and highest sample of each block of frames, answers range questions from them
 * and moves them to and from a stream. The builder stores blocks with setBlock and then calls
 * setFinished, which sums whole groups of eight into the coarser levels before it raises the
 * finished count. getRange and prefetch load that count first and stay below it, so they need no
 * lock. readFrom ends in the same setFinished call, so loaded blocks get their coarser levels in
 * the same way as built ones.
 */
#include "document/WorkspacePeaks.h"

#include <cmath>

namespace varn
{
    namespace
    {
        // Rounds outwards, so the stored pair still encloses the real one: 0.5 scales to 16383.5
        // and is kept as 16383 for a minimum and 16384 for a maximum. NaN becomes 0, and the clamp
        // comes before the cast because casting a double outside the int16 range is undefined.
        juce::int16 toStored (float value, bool roundUp)
        {
            const double scaled = (double) value * 32767.0;
            const double rounded = roundUp ? std::ceil (scaled) : std::floor (scaled);
            return (juce::int16) juce::jlimit (-32768.0, 32767.0, std::isnan (rounded) ? 0.0 : rounded);
        }

        // A cache file is read and written this many blocks at a time, asking between them
        // whether to go on: an hour of eight channels is over 100 ms of work.
        constexpr size_t blocksPerPiece = 16384;
    }

    // Rounds up, so a part block at the end gets an entry too: 257 frames make (257 + 255) / 256 =
    // 2 blocks. A length of zero or less makes none.
    WorkspacePeaks::WorkspacePeaks (int numChannels, juce::int64 length)
        : blockCount (length > 0 ? (length + framesPerBlock - 1) / framesPerBlock : 0),
          data ((size_t) juce::jmax (0, numChannels))
    {
        for (auto& blocks : data)
            blocks.resize ((size_t) blockCount);

        // The division drops the remainder because only whole groups get an entry: 1000 blocks
        // give levels of 125, 15 and 1 entries, and fewer than 8 blocks give no level. Everything
        // has its full size from here on, so readers never meet a vector that moves.
        for (auto entries = blockCount / entriesPerGroup; entries > 0; entries /= entriesPerGroup)
        {
            levels.emplace_back (data.size());
            levelsFinished.push_back (0);

            for (auto& coarse : levels.back())
                coarse.resize ((size_t) entries);
        }
    }

    WorkspacePeaks::MinMax WorkspacePeaks::getRange (int channel, juce::int64 startBlock, juce::int64 endBlock) const
    {
        if (! juce::isPositiveAndBelow (channel, getNumChannels()))
            return {};

        const auto first = juce::jmax ((juce::int64) 0, startBlock);
        // The count is loaded once and bounds the whole read. Blocks beyond it may be in the
        // middle of being written.
        const auto last = juce::jmin (endBlock, getFinished());

        if (first >= last)
            return {};

        return getLevelRange (channel, 0, first, last);
    }

    // Needs a valid channel and first < last, which getRange has checked. Blocks 5 to 30 give
    // firstGroup 1 and endGroup 3, so entries 1 and 2 of the next level stand for blocks 8 to 24,
    // and only 5 to 8 and 24 to 30 are read here.
    WorkspacePeaks::MinMax WorkspacePeaks::getLevelRange (int channel, size_t level, juce::int64 first, juce::int64 last) const noexcept
    {
        const auto& entries = level == 0 ? data[(size_t) channel] : levels[level - 1][(size_t) channel];

        // Whole groups from the next level, the entries before and after them from this one.
        // A group lies within [first, last), and last is at most the finished count, so every
        // group read here was written before the count was published.
        const juce::int64 firstGroup = (first + entriesPerGroup - 1) / entriesPerGroup, endGroup = last / entriesPerGroup;

        // Ends the recursion when there is no coarser level or no whole group in the range. It
        // goes on only with firstGroup below endGroup, so the next call again gets a range that
        // isn't empty.
        if (level >= levels.size() || firstGroup >= endGroup)
            return getBlockRange (entries, first, last);

        auto range = getLevelRange (channel, level + 1, firstGroup, endGroup);

        for (const auto& part : { std::pair (first, firstGroup * entriesPerGroup), std::pair (endGroup * entriesPerGroup, last) })
        {
            // An edge is empty when the range starts or ends on a group boundary. It must be
            // skipped, since getBlockRange reads its first entry without asking.
            if (part.first >= part.second)
                continue;

            const auto edge = getBlockRange (entries, part.first, part.second);
            range.min = std::min (range.min, edge.min);
            range.max = std::max (range.max, edge.max);
        }

        return range;
    }

    void WorkspacePeaks::prefetch (juce::int64 startBlock, juce::int64 endBlock) const noexcept
    {
        const auto touch = [] (const MinMax* from, const MinMax* to)
        {
            constexpr size_t line = 64;
            // Starts at the cache line that holds the first entry: from address 100 up to 130 the
            // lines at 64 and 128 are fetched. Starting at 100 itself would step to 164 and miss
            // the second.
            for (auto address = reinterpret_cast<uintptr_t> (from) & ~(uintptr_t) (line - 1);
                 address < reinterpret_cast<uintptr_t> (to); address += line)
                __builtin_prefetch (reinterpret_cast<const void*> (address));
        };

        // The entries getLevelRange reads: the edges of each level, and at the last level
        // the whole rest.
        auto first = juce::jmax ((juce::int64) 0, startBlock);
        auto last = juce::jmin (endBlock, getFinished());

        for (size_t level = 0; first < last; ++level)
        {
            const juce::int64 firstGroup = (first + entriesPerGroup - 1) / entriesPerGroup, endGroup = last / entriesPerGroup;
            // The same test that ends getLevelRange. The two must change together, or the wrong
            // entries are fetched.
            const bool lastLevel = level >= levels.size() || firstGroup >= endGroup;

            for (size_t c = 0; c < data.size(); ++c)
            {
                const auto* entries = (level == 0 ? data[c] : levels[level - 1][c]).data();
                if (lastLevel)
                {
                    touch (entries + first, entries + last);
                }
                else
                {
                    touch (entries + first, entries + firstGroup * entriesPerGroup);
                    touch (entries + endGroup * entriesPerGroup, entries + last);
                }
            }

            if (lastLevel)
                break;

            // From here the range counts entries of the next level, each worth eight of this one.
            first = firstGroup;
            last = endGroup;
        }
    }

    // Needs first < last, as the first entry is read before any count is looked at.
    WorkspacePeaks::MinMax WorkspacePeaks::getBlockRange (const Blocks& source, juce::int64 first, juce::int64 last) const noexcept
    {
        // Four independent running ranges keep the loop from waiting on each comparison;
        // drawing a zoomed-out column visits hundreds of blocks.
        const auto* blocks = source.data() + first;
        const auto count = last - first;
        // Starting from a real entry rather than zeros matters when all values lie on one side:
        // minima of 0.2 and up would otherwise give 0. Taking the same entry four times doesn't
        // change a minimum or maximum.
        MinMax lanes[4] = { blocks[0], blocks[0], blocks[0], blocks[0] };
        juce::int64 b = 0;

        for (; b + 4 <= count; b += 4)
            for (int k = 0; k < 4; ++k)
            {
                lanes[k].min = std::min (lanes[k].min, blocks[b + k].min);
                lanes[k].max = std::max (lanes[k].max, blocks[b + k].max);
            }

        // The entries left over after the rounds of four: of 10, the last two go into the first
        // lane.
        for (; b < count; ++b)
        {
            lanes[0].min = std::min (lanes[0].min, blocks[b].min);
            lanes[0].max = std::max (lanes[0].max, blocks[b].max);
        }

        for (int k = 1; k < 4; ++k)
        {
            lanes[0].min = std::min (lanes[0].min, lanes[k].min);
            lanes[0].max = std::max (lanes[0].max, lanes[k].max);
        }

        return lanes[0];
    }

    bool WorkspacePeaks::writeTo (juce::OutputStream& out, const std::function<bool()>& keepGoing) const
    {
        std::vector<juce::int16> pairs;

        for (const auto& blocks : data)
            for (size_t from = 0; from < blocks.size(); from += blocksPerPiece)
            {
                // Asked before the first piece too. After a stop, the pieces already written stay
                // in the stream, so the caller has to discard them.
                if (keepGoing && ! keepGoing())
                    return false;

                // The last piece of a channel is shorter: 20000 blocks go as 16384 and 3616.
                const auto count = std::min (blocksPerPiece, blocks.size() - from);
                pairs.resize (count * 2);

                for (size_t b = 0; b < count; ++b)
                {
                    pairs[b * 2]     = (juce::int16) juce::ByteOrder::swapIfBigEndian ((juce::uint16) toStored (blocks[from + b].min, false));
                    pairs[b * 2 + 1] = (juce::int16) juce::ByteOrder::swapIfBigEndian ((juce::uint16) toStored (blocks[from + b].max, true));
                }

                out.write (pairs.data(), pairs.size() * sizeof (juce::int16));
            }

        return true;
    }

    bool WorkspacePeaks::readFrom (juce::InputStream& in, const std::function<bool()>& keepGoing)
    {
        // Zeroed by the system, page by page as the pieces land: zeroing it first was the
        // longest stretch of a load.
        std::vector<Blocks> loaded (data.size());
        for (auto& blocks : loaded)
            blocks.resize ((size_t) blockCount);
        std::vector<juce::int16> pairs;

        for (auto& blocks : loaded)
            for (size_t from = 0; from < blocks.size(); from += blocksPerPiece)
            {
                if (keepGoing && ! keepGoing())
                    return false;

                const auto count = std::min (blocksPerPiece, blocks.size() - from);
                pairs.resize (count * 2);
                const auto bytes = (int) (pairs.size() * sizeof (juce::int16));

                // Nothing has reached data yet, so leaving here drops only the local vectors.
                if (in.read (pairs.data(), bytes) != bytes)
                    return false;

                for (size_t b = 0; b < count; ++b)
                {
                    blocks[from + b].min = (float) (juce::int16) juce::ByteOrder::swapIfBigEndian ((juce::uint16) pairs[b * 2]) / 32767.0f;
                    blocks[from + b].max = (float) (juce::int16) juce::ByteOrder::swapIfBigEndian ((juce::uint16) pairs[b * 2 + 1]) / 32767.0f;
                }
            }

        // Copied in place: readers may hold references into the channel vectors.
        for (size_t c = 0; c < data.size(); ++c)
            std::copy (loaded[c].begin(), loaded[c].end(), data[c].begin());

        // Makes setFinished sum every group again. Groups counted as done would otherwise keep the
        // values of the blocks just replaced.
        std::fill (levelsFinished.begin(), levelsFinished.end(), 0);
        setFinished (blockCount);
        return true;
    }

    // A plain store is enough, since readers don't look at a block before setFinished has
    // published it.
    void WorkspacePeaks::setBlock (int channel, juce::int64 block, MinMax value) noexcept
    {
        jassert (juce::isPositiveAndBelow (channel, getNumChannels()) && block >= getFinished() && block < blockCount);
        data[(size_t) channel][(size_t) block] = value;
    }

    void WorkspacePeaks::setFinished (juce::int64 numFinished) noexcept
    {
        const auto count = juce::jlimit ((juce::int64) 0, blockCount, numFinished);
        auto complete = count;

        // Only whole groups: a partial last group is never read (see getLevelRange).
        for (size_t level = 0; level < levels.size(); ++level)
        {
            // The number of whole groups shrinks level by level: 100 finished blocks complete 12
            // entries of the first level and 1 of the second.
            complete /= entriesPerGroup;
            auto& coarse = levels[level];

            for (size_t c = 0; c < coarse.size(); ++c)
            {
                const auto& below = level == 0 ? data[c] : levels[level - 1][c];

                // Goes on where the last call ended: from 100 to 130 blocks only groups 12 to 15
                // are summed, and group 12 takes blocks 96 to 103, now that all eight are there.
                for (auto g = levelsFinished[level]; g < complete; ++g)
                    coarse[c][(size_t) g] = getBlockRange (below, g * entriesPerGroup, (g + 1) * entriesPerGroup);
            }

            // Raised after the channel loop, because every channel has to start from the same
            // group. The maximum keeps a smaller count from setting it back.
            levelsFinished[level] = std::max (levelsFinished[level], complete);
        }

        // Has to come last: a reader that sees the new count goes straight to the coarser entries
        // and would find zeros in any not yet summed.
        finished.store (count, std::memory_order_release);
    }
}
