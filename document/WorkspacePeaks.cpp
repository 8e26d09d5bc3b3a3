#include "document/WorkspacePeaks.h"

#include <cmath>

namespace varn
{
    namespace
    {
        juce::int16 toStored (float value, bool roundUp)
        {
            const double scaled = (double) value * 32767.0;
            const double rounded = roundUp ? std::ceil (scaled) : std::floor (scaled);
            return (juce::int16) juce::jlimit (-32768.0, 32767.0, std::isnan (rounded) ? 0.0 : rounded);
        }
    }

    WorkspacePeaks::WorkspacePeaks (int numChannels, juce::int64 length)
        : blockCount (length > 0 ? (length + framesPerBlock - 1) / framesPerBlock : 0),
          data ((size_t) juce::jmax (0, numChannels)),
          groups (data.size())
    {
        for (auto& blocks : data)
            blocks.resize ((size_t) blockCount);

        for (auto& coarse : groups)
            coarse.resize ((size_t) ((blockCount + blocksPerGroup - 1) / blocksPerGroup));
    }

    WorkspacePeaks::MinMax WorkspacePeaks::getRange (int channel, juce::int64 startBlock, juce::int64 endBlock) const
    {
        if (! juce::isPositiveAndBelow (channel, getNumChannels()))
            return {};

        const auto first = juce::jmax ((juce::int64) 0, startBlock);
        const auto last = juce::jmin (endBlock, getFinished());

        if (first >= last)
            return {};

        const auto& blocks = data[(size_t) channel];
        const juce::int64 firstGroup = (first + blocksPerGroup - 1) / blocksPerGroup, endGroup = last / blocksPerGroup;

        if (endGroup - firstGroup < 2)
            return getBlockRange (blocks, first, last);

        // Whole groups from the coarse level, the blocks before and after them one by one.
        const juce::int64 groupsFrom = firstGroup * blocksPerGroup, groupsTo = endGroup * blocksPerGroup;
        auto range = getBlockRange (groups[(size_t) channel], firstGroup, endGroup);

        for (const auto& part : { std::pair (first, groupsFrom), std::pair (groupsTo, last) })
        {
            if (part.first >= part.second)
                continue;

            const auto edge = getBlockRange (blocks, part.first, part.second);
            range.min = std::min (range.min, edge.min);
            range.max = std::max (range.max, edge.max);
        }

        return range;
    }

    WorkspacePeaks::MinMax WorkspacePeaks::getBlockRange (const Blocks& source, juce::int64 first, juce::int64 last) const noexcept
    {
        // Four independent running ranges keep the loop from waiting on each comparison;
        // drawing a zoomed-out column visits hundreds of blocks.
        const auto* blocks = source.data() + first;
        const auto count = last - first;
        MinMax lanes[4] = { blocks[0], blocks[0], blocks[0], blocks[0] };
        juce::int64 b = 0;

        for (; b + 4 <= count; b += 4)
            for (int k = 0; k < 4; ++k)
            {
                lanes[k].min = std::min (lanes[k].min, blocks[b + k].min);
                lanes[k].max = std::max (lanes[k].max, blocks[b + k].max);
            }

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

    void WorkspacePeaks::writeTo (juce::OutputStream& out) const
    {
        std::vector<juce::int16> pairs;

        for (const auto& blocks : data)
        {
            pairs.resize (blocks.size() * 2);

            for (size_t b = 0; b < blocks.size(); ++b)
            {
                pairs[b * 2]     = (juce::int16) juce::ByteOrder::swapIfBigEndian ((juce::uint16) toStored (blocks[b].min, false));
                pairs[b * 2 + 1] = (juce::int16) juce::ByteOrder::swapIfBigEndian ((juce::uint16) toStored (blocks[b].max, true));
            }

            out.write (pairs.data(), pairs.size() * sizeof (juce::int16));
        }
    }

    bool WorkspacePeaks::readFrom (juce::InputStream& in)
    {
        std::vector<std::vector<MinMax>> loaded (data.size(), std::vector<MinMax> ((size_t) blockCount));
        std::vector<juce::int16> pairs ((size_t) blockCount * 2);
        const auto bytes = (int) (pairs.size() * sizeof (juce::int16));

        for (auto& blocks : loaded)
        {
            if (bytes > 0 && in.read (pairs.data(), bytes) != bytes)
                return false;

            for (size_t b = 0; b < blocks.size(); ++b)
            {
                blocks[b].min = (float) (juce::int16) juce::ByteOrder::swapIfBigEndian ((juce::uint16) pairs[b * 2]) / 32767.0f;
                blocks[b].max = (float) (juce::int16) juce::ByteOrder::swapIfBigEndian ((juce::uint16) pairs[b * 2 + 1]) / 32767.0f;
            }
        }

        // Copied in place: readers may hold references into the channel vectors.
        for (size_t c = 0; c < data.size(); ++c)
            std::copy (loaded[c].begin(), loaded[c].end(), data[c].begin());

        groupsFinished = 0;
        setFinished (blockCount);
        return true;
    }

    void WorkspacePeaks::setBlock (int channel, juce::int64 block, MinMax value) noexcept
    {
        jassert (juce::isPositiveAndBelow (channel, getNumChannels()) && block >= getFinished() && block < blockCount);
        data[(size_t) channel][(size_t) block] = value;
    }

    void WorkspacePeaks::setFinished (juce::int64 numFinished) noexcept
    {
        const auto count = juce::jlimit ((juce::int64) 0, blockCount, numFinished);
        const auto complete = count == blockCount ? (blockCount + blocksPerGroup - 1) / blocksPerGroup
                                                  : count / blocksPerGroup;

        for (size_t c = 0; c < groups.size(); ++c)
            for (auto g = groupsFinished; g < complete; ++g)
            {
                const auto from = g * blocksPerGroup;
                groups[c][(size_t) g] = getBlockRange (data[c], from, std::min (from + blocksPerGroup, blockCount));
            }

        groupsFinished = std::max (groupsFinished, complete);
        finished.store (count, std::memory_order_release);
    }
}
