/*
 * Plays from a ring buffer that a background thread keeps filled from a source. useTimeSlice calls
 * readNextChunk, which reads past the end of the published range validStart..validEnd and then
 * publishes the result; getNextAudioBlock copies what lies in that range and moves
 * nextPlayPosition on. Position p lives at index p % ringLength. rangeLock guards the range, the
 * hold and the generation; bufferLock keeps the ring's storage in place during a copy, and is
 * taken first where both are needed. The background thread takes no bufferLock, so its client must
 * be removed before the storage changes.
 */
#include "audio/ReadAheadSource.h"

namespace varn
{
    namespace
    {
        constexpr int chunkSamples = 2048;
        constexpr int closeEnough = 512;
        constexpr int headroom = 4; // the ring never fills completely, so a full ring can't look empty
        constexpr int restartCushion = 4096; // held after a start, seek or restart before the clock runs

        // A position travels as two channels that are each a whole number a float holds exactly,
        // high * base + low; that sum survives the linear interpolation of a rate conversion.
        // It is stored plus one, so that a cleared block reads as no position.
        constexpr double positionBase = 65536.0;

        // Position 70000 is stored as 70001, which gives high 1 and low 4465; readPosition
        // computes 65536 + 4465 - 1 and has 70000 again. Position -1 stores two zeros, the same as
        // a cleared block.
        void writePositions (float* high, float* low, const juce::int64* from, int count) noexcept
        {
            for (int i = 0; i < count; ++i)
            {
                const auto stored = from[i] + 1;
                high[i] = (float) (stored >> 16);
                low[i] = (float) (stored & 0xffff);
            }
        }
    }

    juce::int64 ReadAheadSource::readPosition (const juce::AudioBuffer<float>& block, int firstChannel, int sample) noexcept
    {
        if (firstChannel < 0 || firstChannel + 1 >= block.getNumChannels() || ! juce::isPositiveAndBelow (sample, block.getNumSamples()))
            return -1;

        const double stored = (double) block.getSample (firstChannel, sample) * positionBase + (double) block.getSample (firstChannel + 1, sample);
        // Rounding absorbs the small errors of an interpolation; a sum below 0.5 is the stored
        // zero, no position.
        return stored >= 0.5 ? (juce::int64) std::llround (stored) - 1 : -1;
    }

    // Keeps references only: the thread must outlive this object, and so must the source unless
    // the object is retired.
    ReadAheadSource::ReadAheadSource (juce::PositionableAudioSource& s, juce::TimeSliceThread& t,
                                      int bufferSizeSamples, int channels)
        : source (s), thread (t), bufferSize (juce::jmax (bufferSizeSamples, 1024)), numChannels (juce::jmax (1, channels))
    {
    }

    ReadAheadSource::~ReadAheadSource()
    {
        if (retired.load())
            thread.removeTimeSliceClient (this); // idle: nothing to wait for, and the source is another ring's now
        else
            releaseResources();
    }

    // The caller must hold rangeLock. Starts the hold afresh, so the time limit counts from the
    // latest start or seek.
    void ReadAheadSource::holdLocked() noexcept
    {
        holding = true;
        heldSamples = 0;
    }

    void ReadAheadSource::prepareToPlay (int samplesPerBlock, double sampleRate)
    {
        // A new ring was never added; one prepared again (the device restarted) lets its read
        // in progress end first.
        thread.removeTimeSliceClient (this);
        // At least two device blocks long, so that one block can play while more is read.
        const int length = juce::jmax (2 * samplesPerBlock, bufferSize);
        {
            const juce::ScopedLock sl (bufferLock);
            ringStorage.calloc ((size_t) numChannels * (size_t) length);
            ringChannels.resize ((size_t) numChannels);
            for (int c = 0; c < numChannels; ++c)
                ringChannels[(size_t) c] = ringStorage.get() + (size_t) c * (size_t) length;
            // The view shares the ring's memory, so the source writes straight into it without a
            // copy.
            writeView.setDataToReferTo (ringChannels.data(), numChannels, length);
            ringLength = length;
            positions.assign ((size_t) length, 0);
            const juce::SpinLock::ScopedLockType rl (rangeLock);
            validStart = validEnd = 0;
            ++generation;
            // A start position set beforehand is used once; preparing again keeps the current play
            // position.
            if (firstFill.has_value())
                nextPlayPosition = *std::exchange (firstFill, std::nullopt);
            holdLocked();
            holdLimit = (juce::int64) (sampleRate > 0 ? sampleRate : 48000.0);
            prepared = true;
        }

        // The source is not prepared here but at the next readNextChunk, on the thread that reads
        // it. These values must be in place before the client is added.
        pendingBlock = samplesPerBlock;
        pendingRate = sampleRate;
        sourcePreparePending = true;
        thread.addTimeSliceClient (this);
    }

    void ReadAheadSource::releaseResources()
    {
        // Ends any read in progress first, since readNextChunk uses the storage freed below
        // without taking bufferLock.
        thread.removeTimeSliceClient (this);
        {
            const juce::ScopedLock sl (bufferLock);
            const juce::SpinLock::ScopedLockType rl (rangeLock);
            prepared = false;
            ringLength = 0;
            writeView.setSize (numChannels, 0);
            ringChannels.clear();
            ringStorage.free();
            positions.clear();
            positions.shrink_to_fit();
        }
        sourcePreparePending = false;
        // The source is released only if readNextChunk got as far as preparing it.
        if (std::exchange (sourcePrepared, false))
            source.releaseResources();
    }

    // Gives the part of the block at p that is in the ring, as offsets from p. With 0..600 valid,
    // p = 300 and 512 samples give 0..300; p = 1000 gives an empty range. The caller must hold
    // rangeLock.
    juce::Range<juce::int64> ReadAheadSource::validPartLocked (juce::int64 p, int numSamples) const noexcept
    {
        const auto start = juce::jlimit (validStart, validEnd, p) - p;
        const auto end = juce::jmax (start, juce::jlimit (validStart, validEnd, p + numSamples) - p);
        return { start, end };
    }

    juce::Range<juce::int64> ReadAheadSource::getValidRange (int numSamples) const
    {
        const juce::SpinLock::ScopedLockType rl (rangeLock);
        return validPartLocked (nextPlayPosition.load(), numSamples);
    }

    void ReadAheadSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
    {
        const int n = info.numSamples, o = info.startSample;
        // Only tries the lock, so the device callback never waits for a prepare or release; it
        // plays silence for that block and the position stays put.
        const juce::ScopedTryLock sl (bufferLock);
        const int length = ringLength;

        juce::int64 p;
        juce::Range<juce::int64> valid;
        bool ready, held = false;
        {
            const juce::SpinLock::ScopedLockType rl (rangeLock);
            ready = sl.isLocked() && prepared && length > 0;
            p = nextPlayPosition.load();
            if (ready && holding)
            {
                // The clock starts once a cushion from the position is held, so that the first
                // sample heard is the one asked for and a slow source does not stutter at once;
                // after about a second it runs on anyway and the ring catches up.
                const auto ahead = p >= validStart && p < validEnd ? validEnd - p : 0;
                // A quarter of the ring at most, so that a short ring can reach it too: length
                // 8192 asks for 2048 samples, length 48000 for 4096.
                const auto cushion = juce::jmin ((juce::int64) restartCushion, (juce::int64) (length / 4));
                if (ahead >= cushion || heldSamples >= holdLimit)
                    holding = false;
                else
                    heldSamples += n;
            }
            held = holding;
            valid = validPartLocked (p, n);
        }

        if (! ready)
        {
            info.clearActiveBufferRegion();
            return;
        }
        if (valid.isEmpty() || held)
        {
            // Silence, but time runs on; while holding it stands still instead, or a source slow
            // to start would be skipped past again and again.
            info.clearActiveBufferRegion();
            if (! held)
                nextPlayPosition.fetch_add (n);
            return;
        }

        const int f = (int) valid.getStart(), g = (int) valid.getEnd();
        // The valid part may wrap round the ring's end: with length 8192, index 8000 and 512
        // samples, the first copy takes 192 and the second 320 from index 0.
        const int index = (int) ((p + f) % length);
        const int first = juce::jmin (g - f, length - index);
        auto& out = *info.buffer;
        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            if (f > 0)
                out.clear (c, o, f);
            if (g < n)
                out.clear (c, o + g, n - g);

            // Extra channels are cleared first, so that where no valid sample is played the
            // position channels read as no position.
            if (c >= numChannels)
            {
                out.clear (c, o + f, g - f);
                continue;
            }

            const float* from = ringChannels[(size_t) c];
            out.copyFrom (c, o + f, from + index, first);
            if (first < g - f)
                out.copyFrom (c, o + f + first, from, g - f - first);
        }

        if (out.getNumChannels() >= numChannels + positionChannels)
        {
            float* high = out.getWritePointer (numChannels, o + f);
            float* low = out.getWritePointer (numChannels + 1, o + f);
            writePositions (high, low, positions.data() + index, first);
            if (first < g - f)
                writePositions (high + first, low + first, positions.data(), g - f - first);
        }
        // Advances only after the copy, because readNextChunk gives up whatever lies before this
        // position. It moves by the whole block even if just a part was valid.
        nextPlayPosition.fetch_add (n);
    }

    // Keeps the range, so a jump to a place already in the ring can play without a new read;
    // readNextChunk drops the range if the position lies outside it.
    void ReadAheadSource::setNextReadPosition (juce::int64 newPosition)
    {
        {
            const juce::SpinLock::ScopedLockType rl (rangeLock);
            nextPlayPosition = newPosition;
            holdLocked();
        }
        thread.moveToFrontOfQueue (this);
    }

    // For when the ring's content no longer holds, even at the same position. The new generation
    // makes a read in progress throw its chunk away instead of publishing it.
    void ReadAheadSource::restartAt (juce::int64 newPosition)
    {
        {
            const juce::SpinLock::ScopedLockType rl (rangeLock);
            ++generation;
            validStart = validEnd = 0;
            holdLocked();
            nextPlayPosition = newPosition;
        }
        thread.moveToFrontOfQueue (this);
    }

    juce::int64 ReadAheadSource::getNextReadPosition() const
    {
        // The play position keeps growing through the loops: at 250 in a source of 100 samples
        // this returns 50. An empty source skips the division by zero.
        const auto p = nextPlayPosition.load();
        if (! source.isLooping())
            return p;
        const auto total = source.getTotalLength();
        return total >= 1 ? p % total : p;
    }

    bool ReadAheadSource::isHolding() const
    {
        const juce::SpinLock::ScopedLockType rl (rangeLock);
        return holding;
    }

    // Blocks until the whole block at the play position is in the ring. Don't call it on the
    // reading thread, which would wait for itself, and don't ask for more than the ring length
    // less headroom, which can only time out. A timeout of 0 still checks once.
    bool ReadAheadSource::waitUntilReady (int numSamples, unsigned int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + timeoutMs;
        const auto wanted = juce::jmax (0, numSamples);
        for (;;)
        {
            const auto valid = getValidRange (wanted);
            if (valid.getStart() == 0 && valid.getLength() == wanted)
                return true;
            if (juce::Time::getMillisecondCounter() >= end)
                return false;
            thread.moveToFrontOfQueue (this);
            bufferReady.wait (20);
        }
    }

    // The result is the delay in milliseconds before the next call: 1 while there is more to read,
    // 5 for a source not ready, 100 when idle. A seek cuts the delay short by moving the client to
    // the front.
    int ReadAheadSource::useTimeSlice()
    {
        if (retired.load())
            return -1; // the thread drops it
        if (readNextChunk())
            return 1;
        return waitingForSource ? 5 : 100;
    }

    // Picks the chunk r..c under rangeLock, reads it without the lock and publishes it under the
    // lock again. Returns true if it should be called again soon.
    bool ReadAheadSource::readNextChunk()
    {
        if (sourcePreparePending.exchange (false))
        {
            source.prepareToPlay (pendingBlock, pendingRate);
            sourcePrepared = true;
        }

        const int length = ringLength;
        juce::int64 s, r, c;
        int readFor = 0;
        {
            const juce::SpinLock::ScopedLockType rl (rangeLock);
            if (! prepared || length == 0)
                return false;
            readFor = generation;

            const bool looping = source.isLooping();
            // What follows the source's end depends on looping, so samples read ahead under the
            // old setting are dropped.
            if (looping != wasLooping)
            {
                wasLooping = looping;
                validStart = validEnd = 0;
            }

            s = juce::jmax ((juce::int64) 0, nextPlayPosition.load());
            const auto e = s + length - headroom;

            // The play position is outside the range, so reading starts over there: at 10000 with
            // 0..5000 valid, the chunk is 10000..12048 if the ring has room.
            if (s < validStart || s >= validEnd)
            {
                r = s;
                c = juce::jmin (s + chunkSamples, e);
                validStart = validEnd = s;
            }
            else if (std::abs (s - validStart) <= closeEnough && std::abs (e - validEnd) <= closeEnough)
            {
                return false;
            }
            else
            {
                // Extends the range and gives up what has been played. With length 8192, 0..8188
                // valid and the position at 1024, the limit is 9212, so the chunk is 8188..9212.
                r = validEnd;
                c = juce::jmin (validEnd + chunkSamples, e);
                validStart = s;
                validEnd = juce::jmin (validEnd, c);
            }
        }

        if (c <= r)
            return false;

        // A source that would deliver silence for now (a stretcher not primed yet) is asked
        // again soon; the device holds the clock meanwhile.
        if (source.getNextReadPosition() != r)
            source.setNextReadPosition (r);
        waitingForSource = isSourceReady && ! isSourceReady();
        if (waitingForSource)
            return false;

        // The samples written here lie outside the published range until the end.
        const int a = (int) (r % length), b = (int) (c % length);
        auto readPiece = [this] (juce::int64 position, int index, int count)
        {
            if (source.getNextReadPosition() != position)
                source.setNextReadPosition (position);
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (&writeView, index, count));

            // Each sample is tagged with its position, by default the one it was read at;
            // positionsOfRead, if set, supplies others.
            auto* tags = positions.data() + index;
            if (positionsOfRead)
                positionsOfRead (position, tags, count);
            else
                for (int i = 0; i < count; ++i)
                    tags[i] = position + i;
        };
        if (a < b)
        {
            readPiece (r, a, (int) (c - r));
        }
        else
        {
            readPiece (r, a, length - a);
            if (b > 0)
                readPiece (r + (length - a), 0, b);
        }

        {
            const juce::SpinLock::ScopedLockType rl (rangeLock);
            if (generation != readFor)
                return true; // restarted while reading: this chunk belongs to no one
            // s is the play position from before the read; if playback has moved on since, the
            // next call gives up the difference.
            validStart = s;
            validEnd = c;
        }
        bufferReady.signal();
        return true;
    }
}
