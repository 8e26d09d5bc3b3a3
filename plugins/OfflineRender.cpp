/*
 * Feeds the source through a callback in fixed-size blocks and hands the writer the result shifted
 * back by the latency, so the output lines up with the input.
 */
#include "plugins/OfflineRender.h"

#include "document/EditList.h"
#include "document/WorkspaceWriter.h"

namespace varn
{
    bool renderBlocks (const EditList& source, WorkspaceWriter& writer, int blockSize, int latency,
                       const ProgressCallback& progress,
                       const std::function<void (juce::AudioBuffer<float>&, juce::int64)>& processBlock)
    {
        const auto length = source.getLength();
        juce::AudioBuffer<float> buffer (juce::jmax (1, source.getNumChannels()), blockSize);
        juce::int64 written = 0;
        // The loop counts written frames, not read ones; an empty source skips it, so the division
        // by `length` never sees zero.
        for (juce::int64 readPosition = 0; written < length; readPosition += blockSize)
        {
            buffer.clear();
            source.read (buffer, 0, readPosition, blockSize);
            processBlock (buffer, readPosition);

            // Latency is used up across blocks: with 700 frames and blocks of 512, the first skips
            // 512 and writes nothing, the second skips 188 and writes up to 324.
            const int skip = juce::jmin (latency, blockSize);
            latency -= skip;
            const int count = (int) juce::jmin (length - written, (juce::int64) (blockSize - skip));
            if (count > 0)
            {
                if (! writer.write (buffer, skip, count))
                    return false;
                written += count;
            }
            if (! reportProgress (progress, (double) written / (double) length))
                return false;
        }
        return true;
    }
}
