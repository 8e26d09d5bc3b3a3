#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

namespace varn
{
    /** The overview of one workspace: the minimum and maximum of every block of 256 frames,
        per channel. Owned by its workspace; one builder fills it (blocks in order, published
        through `finished`) while drawing reads the finished blocks on other threads. */
    class WorkspacePeaks
    {
    public:
        struct MinMax
        {
            float min = 0.0f;
            float max = 0.0f;
        };

        static constexpr int framesPerBlock = 256;
        /** Entries of one level summed up in one entry of the next coarser level, which long
            ranges read instead. */
        static constexpr int entriesPerGroup = 8;

        WorkspacePeaks (int numChannels, juce::int64 length);

        //==============================================================================
        int getNumChannels() const noexcept            { return (int) data.size(); }
        juce::int64 getBlockCount() const noexcept     { return blockCount; }

        /** How many blocks from the first are complete in every channel (acquire). */
        juce::int64 getFinished() const noexcept       { return finished.load (std::memory_order_acquire); }
        bool isComplete() const noexcept               { return getFinished() >= blockCount; }

        /** The smallest minimum and largest maximum over the finished blocks of
            startBlock .. endBlock (end excluded); (0, 0) when none is finished there. */
        MinMax getRange (int channel, juce::int64 startBlock, juce::int64 endBlock) const;

        /** Starts loading, in every channel, what getRange of these blocks will read. A sweep
            over zoomed-out columns calls it a few columns ahead: a column's reads lie far apart
            in memory, and waiting for each in turn costs more than reading them. */
        void prefetch (juce::int64 startBlock, juce::int64 endBlock) const noexcept;

        //==============================================================================
        /** The data part of an overview cache file: per channel, per block, the minimum and
            the maximum as little-endian int16 scaled by 32767 (minimum rounded down,
            maximum rounded up). Written in pieces, keepGoing (when given) asked between them:
            false when it said stop. */
        bool writeTo (juce::OutputStream& out, const std::function<bool()>& keepGoing = {}) const;

        /** Reads what writeTo wrote; on success every block is finished. A short read, or
            keepGoing (asked between pieces) saying stop, changes nothing. */
        bool readFrom (juce::InputStream& in, const std::function<bool()>& keepGoing = {});

        //==============================================================================
        /** Builder side: stores one block's values. Only blocks at or beyond getFinished(). */
        void setBlock (int channel, juce::int64 block, MinMax value) noexcept;

        /** Builder side: publishes the first `numFinished` blocks (release). */
        void setFinished (juce::int64 numFinished) noexcept;

    private:
        /** Zeroed memory straight from the system: an hour's overview is megabytes, and
            writing its zeros would cost every opening the page faults of all of it. */
        template <typename T>
        struct ZeroedAllocator
        {
            using value_type = T;
            ZeroedAllocator() = default;
            template <typename U> ZeroedAllocator (const ZeroedAllocator<U>&) noexcept {}

            T* allocate (size_t n)
            {
                if (auto* p = std::calloc (n, sizeof (T)))
                    return static_cast<T*> (p);

                throw std::bad_alloc();
            }

            void deallocate (T* p, size_t) noexcept     { std::free (p); }

            template <typename U> void construct (U*) noexcept {}   // already zero
            template <typename U, typename... Args> void construct (U* p, Args&&... args)
            {
                ::new ((void*) p) U (std::forward<Args> (args)...);
            }

            bool operator== (const ZeroedAllocator&) const noexcept    { return true; }
        };

        using Blocks = std::vector<MinMax, ZeroedAllocator<MinMax>>;

        MinMax getBlockRange (const Blocks& blocks, juce::int64 first, juce::int64 last) const noexcept;
        MinMax getLevelRange (int channel, size_t level, juce::int64 first, juce::int64 last) const noexcept;

        juce::int64 blockCount = 0;
        std::vector<Blocks> data;
        // Coarser levels, each summing up entriesPerGroup entries of the one below, per level
        // and channel, written by the builder for the groups a setFinished completes, before
        // it publishes them. A fully zoomed-out column of a long document reads a few entries
        // of a few levels instead of thousands of blocks, and its edges stay within a cache
        // line of each level.
        std::vector<std::vector<Blocks>> levels;
        std::vector<juce::int64> levelsFinished;    // builder side only
        std::atomic<juce::int64> finished { 0 };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkspacePeaks)
    };
}
