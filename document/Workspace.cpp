/*
 * Supplies what all workspaces share: reading at any position and filling the peak overview.
 * read() clips a request to the frames that exist, zeroes the rest and leaves the copying to the
 * readInRange of the concrete store. buildPeaks goes through read() chunk by chunk and publishes
 * finished blocks as it proceeds. Channel count, rate and length are fixed at construction, and
 * MemoryWorkspace serves its frames from a constant buffer.
 */
#include "document/Workspace.h"

#include <vector>

namespace varn
{
    namespace
    {
        // Has to be a whole multiple of framesPerBlock: otherwise the last block of a chunk would
        // be marked finished with only part of its frames measured.
        constexpr int peakChunkFrames = 65536;

        // Holds one pointer per workspace channel without allocating for ordinary counts.
        class ChannelPointers
        {
        public:
            explicit ChannelPointers (int numChannels)
            {
                if (numChannels > (int) local.size())
                    heap.resize ((size_t) numChannels);
            }

            // The heap is filled only above 32 channels, so its being empty tells which store is
            // in use.
            float** get() noexcept { return heap.empty() ? local.data() : heap.data(); }

        private:
            std::array<float*, 32> local {};
            std::vector<float*> heap;
        };
    }

    // Negative sizes assert in debug builds and count as 0 otherwise. The peaks are built from the
    // members numChannels and length, so those must stay declared before peaks in the class.
    Workspace::Workspace (int numChannelsToUse, double rate, juce::int64 numFrames)
        : numChannels (juce::jmax (0, numChannelsToUse)),
          sampleRate (rate),
          length (juce::jmax ((juce::int64) 0, numFrames)),
          peaks (std::make_unique<WorkspacePeaks> (numChannels, length))
    {
        jassert (numChannelsToUse >= 0 && numFrames >= 0);
    }

    Workspace::~Workspace() = default;

    // This and hasFileChanged are the answers for a store with no file beneath it; MemoryWorkspace
    // keeps both.
    juce::File Workspace::getSourceFile() const { return {}; }

    bool Workspace::hasFileChanged() const { return false; }

    void Workspace::read (juce::AudioBuffer<float>& dest, int destStart, juce::int64 position, int numFrames) const
    {
        if (numFrames < 1)
            return;

        jassert (destStart >= 0 && destStart + numFrames <= dest.getNumSamples());

        const auto validStart = juce::jmax (position, (juce::int64) 0);
        const auto validEnd = juce::jmin (length, position + numFrames);
        // With length 1000, position 950 and 100 frames asked for, 50 are valid; a request wholly
        // outside gives 0, not a negative count.
        const auto validLength = (int) juce::jmax ((juce::int64) 0, validEnd - validStart);

        // Clears the whole stretch before the read, which then overwrites the valid part; a
        // request fully in range skips this.
        if (validLength < numFrames)
            dest.clear (destStart, numFrames);

        if (validLength == 0)
            return;

        const int destChannels = dest.getNumChannels();
        // A request from position -20 puts its first real frame 20 frames after destStart.
        const int offset = destStart + (int) (validStart - position);

        // Channels the buffer cannot take are read into one throw-away channel.
        thread_local std::vector<float> discarded;

        // Grows when needed and is kept for the thread's later reads. All surplus channels write
        // over the same memory, as their content is not used.
        if (numChannels > destChannels && (int) discarded.size() < validLength)
            discarded.resize ((size_t) validLength);

        ChannelPointers pointers (numChannels);

        for (int c = 0; c < numChannels; ++c)
            pointers.get()[c] = c < destChannels ? dest.getWritePointer (c, offset) : discarded.data();

        readInRange (pointers.get(), validStart, validLength);

        // Needed when the request was fully in range and nothing was cleared above.
        for (int c = numChannels; c < destChannels; ++c)
            juce::FloatVectorOperations::clear (dest.getWritePointer (c, offset), validLength);
    }

    bool Workspace::buildPeaks (const std::function<bool()>& keepGoing) const
    {
        auto& overview = *peaks;
        const auto blockCount = overview.getBlockCount();
        // Resumes after the blocks already finished, so a stopped build loses none of them.
        auto block = overview.getFinished();

        if (block >= blockCount)
            return true;

        juce::AudioBuffer<float> chunk (juce::jmax (1, numChannels), peakChunkFrames);
        constexpr int blocksPerChunk = peakChunkFrames / WorkspacePeaks::framesPerBlock;

        for (;;)
        {
            if (block >= blockCount)
                return true;

            if (keepGoing && ! keepGoing())
                return false;

            const auto first = block * WorkspacePeaks::framesPerBlock;
            const auto n = (int) juce::jmin ((juce::int64) peakChunkFrames, length - first);
            read (chunk, 0, first, n);

            // Rounded up to count a partial last block: if blocks held 256 frames, 1000 frames
            // would make 4, the last of 232.
            const int chunkBlocks = (n + WorkspacePeaks::framesPerBlock - 1) / WorkspacePeaks::framesPerBlock;

            for (int c = 0; c < numChannels; ++c)
            {
                const float* samples = chunk.getReadPointer (c);

                for (int i = 0; i < chunkBlocks; ++i)
                {
                    const int from = i * WorkspacePeaks::framesPerBlock;
                    const int count = juce::jmin (WorkspacePeaks::framesPerBlock, n - from);
                    const auto range = juce::FloatVectorOperations::findMinAndMax (samples + from, count);
                    overview.setBlock (c, block + i, { range.getStart(), range.getEnd() });
                }
            }

            // Comes after every channel's blocks are written, so a reader that keeps to the
            // finished count does not meet a half-filled block.
            overview.setFinished (block + chunkBlocks);
            // May step past blockCount after a short last chunk, which is why the loop's test uses
            // >=.
            block += blocksPerChunk;
        }
    }

    //==============================================================================
    MemoryWorkspace::MemoryWorkspace (juce::AudioBuffer<float> bufferToUse, double rate)
        : Workspace (bufferToUse.getNumChannels(), rate, bufferToUse.getNumSamples()),
          buffer (std::move (bufferToUse))
    {
    }

    bool Workspace::getFramesInPlace (const float**, juce::int64, int) const
    {
        return false;
    }

    // The pointers lead straight into this workspace's buffer, so they are good only while the
    // workspace is held.
    bool MemoryWorkspace::getFramesInPlace (const float** channels, juce::int64 start, int numFrames) const
    {
        jassert (start >= 0 && start + numFrames <= getLength());
        juce::ignoreUnused (numFrames);
        for (int c = 0; c < getNumChannels(); ++c)
            channels[c] = buffer.getReadPointer (c, (int) start);
        return true;
    }

    void MemoryWorkspace::readInRange (float* const* dest, juce::int64 start, int numFrames) const
    {
        jassert (start >= 0 && start + numFrames <= getLength());

        // The cast to int loses nothing for a start in range, since an AudioBuffer counts its
        // samples in int.
        for (int c = 0; c < getNumChannels(); ++c)
            juce::FloatVectorOperations::copy (dest[c], buffer.getReadPointer (c, (int) start), numFrames);
    }
}
