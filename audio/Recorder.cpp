/*
 * Moves input from the device callback to a workspace file by way of a FIFO with one writer, the
 * callback, and one reader at a time, whoever is in drain(). prepare() has to size the buffers
 * before start() can open a writer. start() resets what the last recording left and raises
 * `recording` only after that; stop() lowers it first, lets the thread finish and drains the rest
 * itself. `lock` covers the file writer and the reading end, and the callback never takes it. The
 * overview points and the insert chain have spin locks of their own, and the callback only tries
 * the chain's.
 */
#include "audio/Recorder.h"
#include "document/ThreadStopping.h"

#include "document/ApproximateEquality.h"
#include "audio/MeterAtomics.h"
#include "document/Localization.h"
#include "document/InsertChainInterface.h"

namespace varn
{
    namespace
    {
        // The most frames moved in one pass, and also the length of drainBuffer, so a pass always
        // fits: 100000 waiting frames go as 65536 and then 34464.
        constexpr int drainChunk = 65536;
        constexpr int pointSamples = 512;
        constexpr float clipLevel = 0.999f;
    }

    Recorder::Recorder (ScratchSpace& s)
        : juce::Thread ("Varn recorder"), scratch (s)
    {
    }

    Recorder::~Recorder()
    {
        // stop() returns at once when nothing is being recorded, so the thread is then stopped in
        // its own right. Dropping the chain last takes it out of input mode, which matters when
        // somebody else still holds it.
        stop();
        stopThreadWithoutKilling (*this, "The recorder");
        setThroughPlugins (nullptr);
    }

    void Recorder::audioDeviceAboutToStart (juce::AudioIODevice* device)
    {
        prepare (device->getCurrentSampleRate(), device->getActiveInputChannels().countNumberOfSetBits(),
                 device->getCurrentBufferSizeSamples());
    }

    void Recorder::prepare (double rate, int numInputs, int blockSize)
    {
        const int channels = numInputs >= 2 ? 2 : 1;
        if (recording.load())
        {
            if (approximatelyEqual (rate, sampleRate) && channels == inputChannels)
                return; // the same device came back: keep recording, resize nothing

            // The recording so far is the user's audio; end it, but keep it for the window.
            auto finished = stop();
            {
                // Taken only after stop() has returned: stop() waits for the thread, and the
                // thread's drain() needs this same lock.
                const juce::ScopedLock sl (lock);
                interrupted = std::move (finished);
            }
            // Called with the lock free and the recording already in place, so that
            // takeInterruptedRecording() finds it from any thread. It is called even when stop()
            // gave null, so the handler has to cope with that.
            if (onRecordingInterrupted)
                onRecordingInterrupted();
        }

        sampleRate = rate;
        inputChannels = channels;
        // Ten seconds of audio, or eight blocks where that is more: 48000 Hz with blocks of 512
        // gives 480000 frames, not 4096.
        const int size = juce::jmax (8 * blockSize, (int) (rate * 10.0));
        fifo.setTotalSize (size);
        // Two channels are allocated even for a mono input, because start() may choose a
        // two-channel FIFO when a chain is set.
        fifoBuffer.setSize (2, size);
        fifoBuffer.clear();
        // Fetched after clear() on purpose: getWritePointer() also takes back the buffer's "is
        // clear" mark, and with that mark left on, copyFrom() in drain() would deliver silence.
        // The pointers have to be fetched again after each setSize().
        fifoChannelData[0] = fifoBuffer.getWritePointer (0);
        fifoChannelData[1] = fifoBuffer.getWritePointer (1);
        fifoChannels = inputChannels;
        // Blocks longer than this buffer bypass the chain in the callback, which never allocates.
        inputBuffer.setSize (2, juce::jmax (blockSize, 4096));
        drainBuffer.setSize (2, drainChunk);
    }

    std::unique_ptr<WorkspaceWriter> Recorder::createWriter()
    {
        if (folder == juce::File())
            return scratch.createWriter (recordChannels, sampleRate);

        const auto file = folder.getNonexistentChildFile (".Varn recording", ".f32", false);
        auto w = std::make_unique<WorkspaceWriter> (file, recordChannels, sampleRate);
        // A writer whose file did not open becomes null, so that start() has a single failure to
        // test for both places.
        return w->isOpen() ? std::move (w) : nullptr;
    }

    bool Recorder::start (juce::String& error)
    {
        if (recording.load())
            return true;
        if (inputChannels == 0)
        {
            error = tr ("There's no audio input to record from. Choose an input in Audio Settings.");
            return false;
        }

        {
            const juce::ScopedLock sl (lock);
            recordChannels = inputChannels == 1 && monoToStereo.load() ? 2 : inputChannels;
            // The FIFO carries two channels only when they can differ. One input with monoToStereo
            // and no chain gives recordChannels 2 and fifoChannels 1, and drain() doubles the
            // channel; with a chain both are 2, since its two outputs need not be alike.
            fifoChannels = throughPlugins.load() != nullptr && recordChannels == 2 ? 2 : inputChannels;
            writer = createWriter();
            if (writer == nullptr)
            {
                error = folder == juce::File()
                          ? tr ("Varn couldn't create a recording file on the scratch disk. It may be full.")
                          : tr ("Varn couldn't create a recording file in {0}. Check that the drive is connected and has room.",
                                folder.getFullPathName().quoted());
                return false;
            }

            // Resetting both ends of the FIFO needs the callback to be out of it, which holds here
            // because it pushes nothing until `recording` is true.
            fifo.reset();
            recordedSamples = 0;
            measuredSamples = 0;
            pointMin[0] = pointMin[1] = pointMax[0] = pointMax[1] = 0;
            pointCount = 0;
            clipCount = 0;
            lastClipPosition = 0;
            wasClipping = false;
            {
                const juce::SpinLock::ScopedLockType ol (overviewLock);
                overview.clear();
            }
            overflowed = false;
            paused = false;
        }
        // Comes after all the resets, since the callback may push from this moment on. The FIFO
        // keeps what arrives before the thread is running.
        recording = true;
        startThread (juce::Thread::Priority::high);
        return true;
    }

    std::shared_ptr<const Workspace> Recorder::stop()
    {
        // The exchange lets just one caller carry on when two stop at once, and it closes the gate
        // for the callback's next block.
        if (! recording.exchange (false))
            return {};

        // The notify cuts short the thread's 50 ms wait. `lock` must not be held while waiting for
        // the exit, or a drain() in progress could not finish.
        signalThreadShouldExit();
        notify();
        waitForThreadToExit (5000);
        drain(); // whatever the thread left in the FIFO

        const juce::ScopedLock sl (lock);
        std::shared_ptr<const Workspace> result;
        if (writer != nullptr)
            result = writer->finish();
        writer.reset();
        // An empty recording counts as none, so callers have only null to check.
        if (result == nullptr || result->getLength() == 0)
            return {};
        return result;
    }

    std::shared_ptr<const Workspace> Recorder::takeInterruptedRecording()
    {
        const juce::ScopedLock sl (lock);
        return std::exchange (interrupted, nullptr);
    }

    float Recorder::takePeakLevel (int channel)
    {
        return juce::isPositiveAndBelow (channel, 2) ? peakLevels[channel].exchange (0.0f) : 0.0f;
    }

    float Recorder::takeRmsLevel (int channel)
    {
        return juce::isPositiveAndBelow (channel, 2) ? takeRms (sumsOfSquares[channel], sampleCounts[channel]) : 0.0f;
    }

    void Recorder::setThroughPlugins (std::shared_ptr<InsertChainInterface> chain)
    {
        // `previous` keeps the old chain alive until this method returns, which is after the spin
        // lock has waited out a block still running it.
        auto previous = std::exchange (heldThroughPlugins, std::move (chain));
        {
            // Waits out a block that is running the previous chain.
            const juce::SpinLock::ScopedLockType sl (throughPluginsInUse);
            throughPlugins = heldThroughPlugins.get();
        }
        // Setting the same chain again must not switch its input mode off, even for a moment.
        if (previous != nullptr && previous != heldThroughPlugins)
            previous->inputMode = false;
        if (heldThroughPlugins != nullptr)
            heldThroughPlugins->inputMode = true;
    }

    void Recorder::getOverview (size_t from, std::vector<OverviewPoint>& out) const
    {
        // A lock apart from `lock`, so that a caller drawing the overview doesn't wait while
        // drain() writes to the file. Points are only appended during a recording, so a caller can
        // pass the number it already has; a `from` past the end adds nothing.
        const juce::SpinLock::ScopedLockType ol (overviewLock);
        for (size_t i = from; i < overview.size(); ++i)
            out.push_back (overview[i]);
    }

    //==============================================================================
    void Recorder::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                     float* const* outputs, int numOutputs, int n,
                                                     const juce::AudioIODeviceCallbackContext&)
    {
        const int m = juce::jmin (numInputs, 2);
        const float* source[2] { nullptr, nullptr };
        for (int c = 0; c < m; ++c)
            source[c] = inputs[c];

        // While the chain is being replaced the input passes unprocessed.
        const juce::SpinLock::ScopedTryLockType chainLock (throughPluginsInUse);
        // chainLock lives until the callback returns, so the chain can't be let go of while its
        // output is still being metered or copied.
        auto* chain = chainLock.isLocked() ? throughPlugins.load() : nullptr;
        const bool usePlugins = numInputs >= 1 && chain != nullptr && n <= inputBuffer.getNumSamples();
        if (usePlugins)
        {
            const float* feeds[2] { inputs[0], inputs[m - 1] }; // a mono input feeds both
            for (int c = 0; c < 2; ++c)
            {
                if (feeds[c] != nullptr)
                    inputBuffer.copyFrom (c, 0, feeds[c], n);
                else
                    inputBuffer.clear (c, 0, n);
            }
            // Runs ahead of monitoring, metering and recording, so that all three work on the
            // processed signal.
            chain->processInput (inputBuffer, n);
            source[0] = inputBuffer.getReadPointer (0);
            source[1] = inputBuffer.getReadPointer (1);
        }

        // JUCE leaves the contents of output buffers undefined, so they are silenced first;
        // outputs that get no monitor signal then stay silent.
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], n);

        if (numInputs >= 1 && monitoring.load())
        {
            const float gain = monitorGain.load();
            if (numOutputs >= 1 && outputs[0] != nullptr && source[0] != nullptr)
                juce::FloatVectorOperations::copyWithMultiply (outputs[0], source[0], gain, n);
            // A single input is heard on both sides: with m = 1 this is 0, with m = 2 it is 1.
            const int second = juce::jmin (m - 1, 1);
            if (numOutputs >= 2 && outputs[1] != nullptr && source[second] != nullptr)
                juce::FloatVectorOperations::copyWithMultiply (outputs[1], source[second], gain, n);
        }

        for (int c = 0; c < m; ++c)
        {
            if (source[c] == nullptr)
                continue;
            float peak = 0;
            double squares = 0;
            for (int i = 0; i < n; ++i)
            {
                peak = juce::jmax (peak, std::abs (source[c][i]));
                squares += (double) source[c][i] * source[c][i];
            }
            // Peak, squares and count gather over blocks until the meters take them, so a slow
            // reader misses no peak. They are measured before the monitor gain.
            raisePeak (peakLevels[c], peak);
            sumsOfSquares[c].fetch_add (squares);
            sampleCounts[c].fetch_add (n);
        }

        // Monitoring and metering lie above this gate, so they work without a recording and during
        // a pause.
        if (! recording.load() || m == 0 || paused.load())
            return;

        int count = n;
        // Zero means no limit. With a limit of 48000 and 47900 recorded, a block of 512 gives 100
        // frames and the next one none; `recording` stays true, so ending it is left to others.
        if (const auto limit = limitSamples.load(); limit > 0)
            count = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, limit - recordedSamples.load());
        if (count < 1)
            return;
        // The block is dropped whole, and recordedSamples doesn't move, so it still equals what
        // was pushed. The flag stays up until the next start().
        if (fifo.getFreeSpace() < count)
        {
            overflowed = true;
            return;
        }

        int start1, size1, start2, size2;
        // The free space may wrap round the end: at position 479900 of 480000, 512 frames are
        // split into 100 there and 412 at the start.
        fifo.prepareToWrite (count, start1, size1, start2, size2);
        for (int c = 0; c < fifoChannels; ++c)
        {
            // fifoChannels was fixed at start(), but the chain may be busy or gone by now; a lone
            // input then fills both channels.
            const float* from = usePlugins ? source[c] : inputs[juce::jmin (c, m - 1)];
            float* to = fifoChannelData[c];
            if (from == nullptr)
            {
                // A missing input is written as silence, because the old contents of the ring
                // would be recorded otherwise.
                juce::FloatVectorOperations::clear (to + start1, size1);
                juce::FloatVectorOperations::clear (to + start2, size2);
                continue;
            }
            juce::FloatVectorOperations::copy (to + start1, from, size1);
            juce::FloatVectorOperations::copy (to + start2, from + size1, size2);
        }
        // Makes the frames visible to drain(), so it has to follow the copies.
        fifo.finishedWrite (size1 + size2);
        recordedSamples.fetch_add (size1 + size2);
        // No wake from here: a notify takes the writer's lock, which the device thread would wait
        // for while the writer holds it. The writer looks every 50 ms; the ring holds 10 s.
    }

    //==============================================================================
    void Recorder::run()
    {
        while (! threadShouldExit())
        {
            drain();
            wait (50);
        }
    }

    void Recorder::drain()
    {
        // Held over the file writes too. It makes the recorder thread and stop() take turns, as
        // the FIFO allows one reader at a time, and keeps the writer from being replaced midway.
        const juce::ScopedLock sl (lock);
        while (writer != nullptr)
        {
            const int k = juce::jmin (fifo.getNumReady(), drainChunk);
            if (k <= 0)
                break;

            int start1, size1, start2, size2;
            fifo.prepareToRead (k, start1, size1, start2, size2);
            for (int c = 0; c < recordChannels; ++c)
            {
                // With one FIFO channel and two recorded ones, both are filled from channel 0.
                const auto from = juce::jmin (c, fifoChannels - 1);
                drainBuffer.copyFrom (c, 0, fifoBuffer, from, start1, size1);
                if (size2 > 0)
                    drainBuffer.copyFrom (c, size1, fifoBuffer, from, start2, size2);
            }
            writer->write (drainBuffer, 0, k);
            measure (drainBuffer, k);
            // Gives the space back to the device thread, which may overwrite it at once, so it
            // comes after the copies.
            fifo.finishedRead (size1 + size2);
        }
    }

    void Recorder::measure (const juce::AudioBuffer<float>& buffer, int k)
    {
        const int channels = recordChannels > 1 ? 2 : 1;
        for (int i = 0; i < k; ++i)
        {
            // A click in both channels of a frame is one clip, not two.
            bool clipping = false;
            for (int c = 0; c < channels; ++c)
            {
                const float x = buffer.getSample (c, i);
                // The first frame of a point sets both extremes. Starting from 0 would stretch a
                // point that lies wholly above or below zero.
                pointMin[c] = pointCount == 0 ? x : juce::jmin (pointMin[c], x);
                pointMax[c] = pointCount == 0 ? x : juce::jmax (pointMax[c], x);
                clipping = clipping || std::abs (x) >= clipLevel;
            }
            // A run of clipped frames counts once: frames 10, 11, 12 and 20 give a count of 2 and
            // a last position of 20. wasClipping outlives the call, so a run across two chunks
            // isn't counted twice.
            if (clipping && ! wasClipping)
            {
                clipCount.fetch_add (1);
                // measuredSamples still holds the start of this chunk, as it moves on only after
                // the loop: frame 10 of a second full chunk is 65546.
                lastClipPosition = measuredSamples + i;
            }
            wasClipping = clipping;
            // The count carries over between calls, so points don't depend on chunk sizes. A tail
            // of fewer than 512 frames gets no point.
            if (++pointCount == pointSamples)
            {
                const juce::SpinLock::ScopedLockType ol (overviewLock);
                overview.push_back ({ pointMin[0], pointMin[1], pointMax[0], pointMax[1] });
                pointCount = 0;
            }
        }
        measuredSamples += k;
    }
}
