/*
 * Drives offline rendering block by block and keeps the reason of a failed render. A block process
 * may first see the whole input in an analysis pass; it is then prepared, and a second pass reads,
 * changes and writes each block through the shared loop. Both passes use the same buffer. The
 * error text is guarded by a lock, since threads may share an instance.
 */
#include "processing/AudioProcess.h"

#include "document/EditList.h"
#include "document/WorkspaceWriter.h"

namespace varn
{
    juce::String AudioProcess::getRenderError() const
    {
        // The returned copy is made while the lock is held, so a reader can't meet a text that is
        // being replaced.
        const std::lock_guard<std::mutex> hold (renderErrorLock);
        return renderError;
    }

    void AudioProcess::keepRenderError (const juce::String& reason)
    {
        const std::lock_guard<std::mutex> hold (renderErrorLock);
        renderError = reason;
    }

    bool BlockProcess::render (const EditList& source, const juce::NamedValueSet& params,
                               WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        const auto n = source.getLength();
        const auto channels = source.getNumChannels();
        const auto analysing = needsAnalysis();
        // With analysis each pass gets half of the progress, so the middle of the second one
        // reports 0.5 + 0.5 x 0.5 = 0.75. Without it the writing pass covers the whole range.
        const double share = analysing ? 0.5 : 0.0;

        juce::AudioBuffer<float> buffer (channels, blockSize);

        const auto readBlock = [&] (juce::int64 p)
        {
            // The last block is usually shorter: 100000 frames are read as 65536 and then 34464.
            // Only the first count frames of the buffer belong to the block.
            const auto count = (int) std::min<juce::int64> (blockSize, n - p);
            source.read (buffer, 0, p, count);
            return count;
        };

        if (analysing)
        {
            beginAnalysis (channels, source.getSampleRate());

            for (juce::int64 p = 0; p < n; p += blockSize)
            {
                analyse (buffer, readBlock (p));

                // A cancel here ends the render before prepare and before anything is written.
                if (! reportProgress (progress, share * (double) p / (double) n))
                    return false;
            }
        }

        // Preparing comes after the analysis, so a process can base its settings on what it
        // measured.
        prepare (params, channels, source.getSampleRate(), n);

        // Each block reports the fraction at its start, so the loop never reports 1 itself.
        return renderInBlocks (source, buffer, writer, progress,
                               [this] (juce::AudioBuffer<float>& block, int count, juce::int64 p) { processBlock (block, count, p); },
                               [share, n] (juce::int64 p, int) { return share + (1.0 - share) * (double) p / (double) n; });
    }

    bool renderInBlocks (const EditList& source, juce::AudioBuffer<float>& buffer, WorkspaceWriter& writer,
                         const ProgressCallback& progress, const BlockChange& change,
                         const std::function<double (juce::int64, int)>& fractionAfter)
    {
        const auto n = source.getLength();
        const int blockFrames = buffer.getNumSamples();

        for (juce::int64 p = 0; p < n; p += blockFrames)
        {
            const auto count = (int) std::min<juce::int64> (blockFrames, n - p);
            source.read (buffer, 0, p, count);
            change (buffer, count, p);

            // The write comes first, so progress is never reported for a block that failed to be
            // written. An empty source skips the loop and counts as success.
            if (! writer.write (buffer, 0, count) || ! reportProgress (progress, fractionAfter (p, count)))
                return false;
        }

        return true;
    }
}
