/*
 * Four simple edits: flipping the sign, mirroring the channel order, playing backwards and
 * removing a constant offset. Reverse drives its own loop because its output order differs from
 * its input order, while the others change one block at a time in place. RemoveDCOffset works in
 * two steps: analyse adds the selection up into sums and frames, and processBlock then subtracts
 * the mean they give, so the analysis has to be complete before the first block is processed.
 */
#include "processing/ChannelProcesses.h"

#include "document/EditList.h"
#include "document/WorkspaceWriter.h"

#include <algorithm>

namespace varn
{
    //==============================================================================
    const ProcessInfo& Invert::getInfo() const
    {
        static const ProcessInfo info = ProcessInfo::builtIn ("INVT", "Invert", "Convert");
        return info;
    }

    void Invert::processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64)
    {
        // Silence stays silence when negated, and asking for a write pointer would drop the
        // buffer's cleared mark.
        if (block.hasBeenCleared())
            return;

        for (int c = 0; c < block.getNumChannels(); ++c)
            juce::FloatVectorOperations::negate (block.getWritePointer (c), block.getReadPointer (c), numFrames);
    }

    //==============================================================================
    const ProcessInfo& SwapChannels::getInfo() const
    {
        static const ProcessInfo info = ProcessInfo::builtIn ("SWAP", "Swap Channels", "Convert");
        return info;
    }

    void SwapChannels::processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64)
    {
        if (block.hasBeenCleared())
            return;

        const auto n = block.getNumChannels();

        // Half the channels are enough, as each swap settles two: of five, 0 trades with 4 and 1
        // with 3. Going on to n would swap them back.
        for (int i = 0; i < n / 2; ++i)
            std::swap_ranges (block.getWritePointer (i), block.getWritePointer (i) + numFrames,
                              block.getWritePointer (n - 1 - i));
    }

    //==============================================================================
    const ProcessInfo& Reverse::getInfo() const
    {
        static const ProcessInfo info = ProcessInfo::builtIn ("REVS", "Reverse", "Effects");
        return info;
    }

    bool Reverse::render (const EditList& source, const juce::NamedValueSet&,
                          WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        constexpr int blockSize = BlockProcess::blockSize;
        const auto n = source.getLength();
        juce::AudioBuffer<float> buffer (source.getNumChannels(), blockSize);

        for (juce::int64 p = 0; p < n; p += blockSize)
        {
            const auto count = (int) std::min<juce::int64> (blockSize, n - p);
            // Takes the blocks from the end: with 10 frames and blocks of 4 it would read from 6,
            // 2 and 0, the last one 2 frames long.
            source.read (buffer, 0, n - p - count, count);

            if (! buffer.hasBeenCleared())
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    std::reverse (buffer.getWritePointer (c), buffer.getWritePointer (c) + count);

            if (! writer.write (buffer, 0, count))
                return false;

            if (! reportProgress (progress, (double) p / (double) n))
                return false;
        }

        return true;
    }

    //==============================================================================
    const ProcessInfo& RemoveDCOffset::getInfo() const
    {
        static const ProcessInfo info = ProcessInfo::builtIn ("RDCO", "Remove DC Offset", "Repair");
        return info;
    }

    void RemoveDCOffset::analyse (const juce::AudioBuffer<float>& block, int numFrames)
    {
        if ((int) sums.size() < block.getNumChannels())
            sums.resize ((size_t) block.getNumChannels(), 0.0);

        // A silent block adds nothing to sums but still counts in frames below, or the mean would
        // come out too large.
        if (! block.hasBeenCleared())
        {
            for (int c = 0; c < block.getNumChannels(); ++c)
            {
                const auto* data = block.getReadPointer (c);
                double sum = 0.0;

                for (int i = 0; i < numFrames; ++i)
                    sum += data[i];

                sums[(size_t) c] += sum;
            }
        }

        frames += numFrames;
    }

    void RemoveDCOffset::processBlock (juce::AudioBuffer<float>& block, int numFrames, juce::int64)
    {
        // No analysed frames means no mean, and the division below would be by zero.
        if (frames <= 0)
            return;

        const auto channels = std::min (block.getNumChannels(), (int) sums.size());

        // Cleared blocks aren't skipped here: the offset comes off silence too, so a mean of 0.01
        // turns zeros into -0.01.
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::add (block.getWritePointer (c), (float) (-sums[(size_t) c] / (double) frames), numFrames);
    }
}
