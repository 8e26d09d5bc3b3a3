#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace varn
{
    /** Keeps a ring of another source's output filled ahead of the play position on a time-slice
        thread, so that the device thread only copies and never waits: what is not ready yet plays
        as silence. After a prepare, a seek or a restart the device plays silence with the clock
        standing still until the ring holds a cushion from the new position (or about a second has
        gone by, so that a dead source can't hold the play forever), so nothing of the start is
        lost and nobody waits for the first read. It owns neither the source nor the thread; the
        transport makes a new one for every play. */
    class ReadAheadSource final : public juce::PositionableAudioSource,
                                  private juce::TimeSliceClient
    {
    public:
        ReadAheadSource (juce::PositionableAudioSource& source, juce::TimeSliceThread& thread,
                         int bufferSizeSamples, int numChannels);
        ~ReadAheadSource() override;

        //==============================================================================
        /** Sizes the ring and joins the thread; the source is prepared there, before its first
            read, so that a read still in progress for another ring is never waited for. */
        void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
        void releaseResources() override;
        /** Device thread: copies what the ring holds of the block; never blocks. */
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
        void setNextReadPosition (juce::int64 newPosition) override;
        juce::int64 getNextReadPosition() const override;
        juce::int64 getTotalLength() const override { return source.getTotalLength(); }
        bool isLooping() const override { return source.isLooping(); }
        void setLooping (bool shouldLoop) override { source.setLooping (shouldLoop); }

        //==============================================================================
        /** The part of the next `numSamples` held in the ring, relative to the play position. */
        juce::Range<juce::int64> getValidRange (int numSamples) const;
        /** Waits until the next `numSamples` are all held; false when the time runs out. For
            tests: the program never waits for the ring. */
        bool waitUntilReady (int numSamples, unsigned int timeoutMs);
        /** Whether the device thread plays silence with the clock standing still, waiting for
            the first cushion after a prepare, a seek or a restart. Any thread. */
        bool isHolding() const;
        /** Reads at most one chunk into the ring; false when there was nothing to read. */
        bool readNextChunk();
        /** Where the fill of the next prepareToPlay starts, so that its first chunk is the
            audio about to be heard. */
        void startFillAt (juce::int64 position) noexcept { firstFill = position; }
        /** Empties the ring and plays on from `position`: for a change that makes what it holds
            wrong, such as a new speed. What is read meanwhile is thrown away. */
        void restartAt (juce::int64 position);

        int getRingLength() const noexcept { return ringLength; }

        /** The ring is played no more: the thread drops it at its next turn without another
            read, and it never touches its source again, so a new play waits for no read in
            progress. Free it once isIdle(). */
        void retire() noexcept { retired = true; }
        /** Whether the thread has let go of the ring (or never had it), so that freeing it waits
            for nothing. */
        bool isIdle() const { return ! thread.contains (this); }

        //==============================================================================
        /** Fills the document positions of `count` samples just read into the ring, the first
            of which lies at `ringPosition`. Set before prepareToPlay; runs on the read-ahead
            thread. Without it each sample's position is its ring position. */
        std::function<void (juce::int64 ringPosition, juce::int64* positions, int count)> positionsOfRead;
        /** Whether the source would deliver audio now (a stretcher is primed), asked on the
            read-ahead thread before each read; without it the source is always ready. */
        std::function<bool()> isSourceReady;

        /** A block with this many channels beyond the source's carries the position of each of
            its samples there (see readPosition), so that the position stays with its sample
            through the links after this one, rate conversion included. */
        static constexpr int positionChannels = 2;

        /** The position that `firstChannel` and the channel after it hold for one sample of a
            block, or -1 where they hold none (silence or a cleared block). */
        static juce::int64 readPosition (const juce::AudioBuffer<float>& block, int firstChannel, int sample) noexcept;

    private:
        int useTimeSlice() override;
        juce::Range<juce::int64> validPartLocked (juce::int64 position, int numSamples) const noexcept;
        void holdLocked() noexcept;

        juce::PositionableAudioSource& source;
        juce::TimeSliceThread& thread;
        const int bufferSize;
        const int numChannels;
        // The ring's samples live in plain storage: the read-ahead thread writes through a buffer
        // of its own that refers to them, the device thread copies from the raw pointers, so no
        // buffer object (and no clear flag) is shared between the two threads.
        juce::HeapBlock<float> ringStorage;
        std::vector<float*> ringChannels;
        juce::AudioBuffer<float> writeView;
        int ringLength = 0;
        std::vector<juce::int64> positions;   // beside the ring, sample for sample
        juce::CriticalSection bufferLock;
        juce::SpinLock rangeLock;
        juce::int64 validStart = 0, validEnd = 0;
        int generation = 0;   // under rangeLock; a restart moves it on
        bool holding = false;   // under rangeLock: time stands still until a cushion is held
        juce::int64 heldSamples = 0, holdLimit = 0;   // under rangeLock
        bool wasLooping = false, prepared = false;
        // The source's prepare, done by the thread before its next read.
        std::atomic<bool> sourcePreparePending { false }, retired { false };
        int pendingBlock = 0;
        double pendingRate = 0;
        bool sourcePrepared = false, waitingForSource = false;   // read-ahead thread
        std::atomic<juce::int64> nextPlayPosition { 0 };
        std::optional<juce::int64> firstFill;
        juce::WaitableEvent bufferReady;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReadAheadSource)
    };
}
