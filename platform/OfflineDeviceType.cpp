/*
 * Runs an audio callback from a thread instead of a sound card, and provides the device type that
 * creates such devices. open sizes the buffers and pointer tables, start hands the callback to the
 * thread, and run then calls processBlock repeatedly, which feeds the input, calls back and
 * records the output. The set-up and the block buffers are used on the thread without a lock, so
 * they may change only while it is stopped; the capture has a lock and the counters are atomic, so
 * other threads can follow progress while it plays.
 */
#include "platform/OfflineDeviceType.h"

#include "document/ThreadStopping.h"
#include "platform/AudioActivity.h"

namespace varn
{
    OfflineDevice::OfflineDevice (const juce::String& name, int ins, int outs)
        : juce::AudioIODevice (name, OfflineDeviceType::typeName),
          juce::Thread ("Offline audio device"),
          maxInputs (juce::jmax (0, ins)),
          maxOutputs (juce::jmax (0, outs))
    {
    }

    // The thread has to end before the buffers it uses are destroyed.
    OfflineDevice::~OfflineDevice()
    {
        close();
    }

    void OfflineDevice::setInput (const juce::AudioBuffer<float>& newInput)
    {
        // The device thread reads the input without a lock, so it must not be replaced during
        // play.
        jassert (! isPlaying());
        input.makeCopyOf (newInput);
    }

    void OfflineDevice::setCaptureCapacity (int samples)
    {
        const juce::ScopedLock sl (captureLock);
        // The channel count follows the outputs active now, with one channel at least, so before
        // the first open there is room for a single channel.
        capture.setSize (juce::jmax (1, activeOutputs.countNumberOfSetBits()), juce::jmax (0, samples));
        capture.clear();
        captured = 0;
    }

    void OfflineDevice::setCallbackObserver (std::function<void (bool)> newObserver)
    {
        jassert (! isPlaying());
        observer = std::move (newObserver);
    }

    juce::AudioBuffer<float> OfflineDevice::getCaptured() const
    {
        const juce::ScopedLock sl (captureLock);
        juce::AudioBuffer<float> copy (capture.getNumChannels(), captured);
        for (int c = 0; c < capture.getNumChannels(); ++c)
            copy.copyFrom (c, 0, capture, c, 0, captured);
        return copy;
    }

    void OfflineDevice::clearCaptured()
    {
        const juce::ScopedLock sl (captureLock);
        // Only the count goes back to zero; the room stays, and the next block overwrites from the
        // first sample.
        captured = 0;
    }

    // Polls once a millisecond. The count starts again at each open, so samples means those since
    // then, and a count already reached returns true without waiting.
    bool OfflineDevice::waitForSamples (juce::int64 samples, int timeoutMs) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (processed.load() < samples)
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;
            juce::Thread::sleep (1);
        }
        return true;
    }

    juce::StringArray OfflineDevice::getOutputChannelNames()
    {
        juce::StringArray names;
        for (int i = 0; i < maxOutputs; ++i)
            names.add ("Output " + juce::String (i + 1));
        return names;
    }

    juce::StringArray OfflineDevice::getInputChannelNames()
    {
        juce::StringArray names;
        for (int i = 0; i < maxInputs; ++i)
            names.add ("Input " + juce::String (i + 1));
        return names;
    }

    juce::Array<double> OfflineDevice::getAvailableSampleRates()
    {
        return { 8000.0, 16000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    }

    juce::Array<int> OfflineDevice::getAvailableBufferSizes()
    {
        return { 32, 64, 128, 256, 441, 480, 512, 1024, 2048, 4096, 8192, 16384 };
    }

    juce::String OfflineDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                      double sampleRate, int bufferSizeSamples)
    {
        // Stops a running thread before the buffers below it are resized.
        close();
        activeInputs = inputChannels;
        // Clears requested channels beyond those the device has: with 8 inputs and bit 9 the
        // highest set, bits 8 and 9 go. An empty mask has a highest bit of -1, and jmax turns the
        // negative length into 0.
        activeInputs.setRange (maxInputs, juce::jmax (0, activeInputs.getHighestBit() + 1 - maxInputs), false);
        activeOutputs = outputChannels;
        activeOutputs.setRange (maxOutputs, juce::jmax (0, activeOutputs.getHighestBit() + 1 - maxOutputs), false);
        rate = sampleRate > 0 ? sampleRate : 48000.0;
        blockSize = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();

        const int ins = activeInputs.countNumberOfSetBits(), outs = activeOutputs.countNumberOfSetBits();
        inputBlock.setSize (juce::jmax (1, ins), blockSize);
        outputBlock.setSize (juce::jmax (1, outs), blockSize);
        for (int c = 0; c < outputBlock.getNumChannels(); ++c)
            outputBlock.getWritePointer (c); // marks the buffer as not clear
        // The pointers are taken after setSize, which may move the samples. They are packed by
        // active channel, so entry 0 is the first active channel, whatever its number.
        inputPointers.calloc ((size_t) juce::jmax (1, ins));
        outputPointers.calloc ((size_t) juce::jmax (1, outs));
        for (int i = 0; i < ins; ++i)
            inputPointers[i] = inputBlock.getReadPointer (i);
        for (int i = 0; i < outs; ++i)
            outputPointers[i] = outputBlock.getWritePointer (i);

        // Keeps the capacity asked for earlier but fits the channels to the new outputs, and drops
        // what an earlier run recorded.
        setCaptureCapacity (capture.getNumSamples());
        processed = 0;
        opened = true;
        return {};
    }

    void OfflineDevice::close()
    {
        stop();
        opened = false;
    }

    void OfflineDevice::start (juce::AudioIODeviceCallback* cb)
    {
        // A call on a closed device, without a callback or during play does nothing.
        if (! opened || cb == nullptr || isPlaying())
            return;
        // The callback can prepare itself here, before the thread exists. It is stored before the
        // thread starts because run loads it once and uses it without a null check.
        cb->audioDeviceAboutToStart (this);
        callback = cb;
        AudioActivity::addSleeper (*this);
        startThread (juce::Thread::Priority::highest);
    }

    void OfflineDevice::stop()
    {
        auto* cb = callback.load();
        if (cb == nullptr)
            return;
        // The thread is stopped before the callback is cleared and told, so isPlaying stays true
        // until then and audioDeviceStopped comes last. A second stop finds no callback and
        // returns.
        stopThreadWithoutKilling (*this, "The offline device", 5000);
        AudioActivity::removeSleeper (*this);
        callback = nullptr;
        cb->audioDeviceStopped();
    }

    // Runs one block on the device thread: input, callback, capture, then the count.
    void OfflineDevice::processBlock (juce::AudioIODeviceCallback& cb, const juce::AudioIODeviceCallbackContext& context)
    {
        const auto start = processed.load();
        const int ins = activeInputs.countNumberOfSetBits(), outs = activeOutputs.countNumberOfSetBits();

        for (int c = 0; c < ins; ++c)
        {
            // Clearing first leaves silence wherever the input has ended. With 1000 samples of
            // input and blocks of 512, the second block copies 488 and its last 24 stay silent.
            inputBlock.clear (c, 0, blockSize);
            if (input.getNumChannels() > 0 && start < input.getNumSamples())
            {
                const int n = (int) juce::jmin ((juce::int64) blockSize, input.getNumSamples() - start);
                // c counts the active inputs, so if only the third is on it gets channel 0 of the
                // input. A mono input feeds them all.
                inputBlock.copyFrom (c, 0, input, juce::jmin (c, input.getNumChannels() - 1), (int) start, n);
            }
        }
        // Through the raw pointers: the callback writes there, so the buffer must not think itself clear.
        for (int c = 0; c < outs; ++c)
            juce::FloatVectorOperations::clear (outputPointers[c], blockSize);

        if (observer)
            observer (true);
        cb.audioDeviceIOCallbackWithContext (inputPointers.get(), ins, outputPointers.get(), outs, blockSize, context);
        if (observer)
            observer (false);

        {
            // The lock is taken only after the callback has returned, so a reader copying the
            // capture does not hold up the callback itself.
            const juce::ScopedLock sl (captureLock);
            // Takes what still fits: with room for 1000 samples and blocks of 512, the second
            // block adds 488 and later ones nothing.
            const int n = juce::jmin (blockSize, capture.getNumSamples() - captured);
            if (n > 0)
            {
                for (int c = 0; c < juce::jmin (outs, capture.getNumChannels()); ++c)
                    capture.copyFrom (c, captured, outputBlock, c, 0, n);
                captured += n;
            }
        }
        // Counted last, so once waitForSamples returns, those samples are already in the capture
        // as far as its room allows.
        processed.fetch_add (blockSize);
    }

    bool OfflineDevice::outputsAreSilent() const noexcept
    {
        for (int c = 0; c < activeOutputs.countNumberOfSetBits(); ++c)
        {
            // Exact zeros are required; even a very faint signal counts as sound. With no active
            // outputs the answer is true.
            const auto range = juce::FloatVectorOperations::findMinAndMax (outputPointers[c], blockSize);
            if (range.getStart() != 0.0f || range.getEnd() != 0.0f)
                return false;
        }
        return true;
    }

    void OfflineDevice::run()
    {
        auto* cb = callback.load();
        const juce::AudioIODeviceCallbackContext context;
        auto next = juce::Time::getMillisecondCounterHiRes();
        // Half a second of silence, as a plug-in's tail or a chord's end may still be sounding.
        const auto restAfterBlocks = juce::roundToInt (0.5 * rate / blockSize) + 1;
        int quietBlocks = 0;
        auto wakesSeen = AudioActivity::getWakeCount();

        while (! threadShouldExit())
        {
            const auto limit = stopAfter.load();
            // Only whole blocks run: a limit of 1000 with blocks of 512 stops at 512 samples. The
            // thread keeps checking, so raising the limit lets it go on.
            if (limit >= 0 && processed.load() + blockSize > limit)
            {
                wait (2);
                continue;
            }

            processBlock (*cb, context);

            const auto wakes = AudioActivity::getWakeCount();
            // A wake since the last block, an open input, a hold or any sound starts the count of
            // quiet blocks over.
            if (wakes != wakesSeen || ! restsWhileQuiet.load() || ! activeInputs.isZero()
                || AudioActivity::isHeld() || ! outputsAreSilent())
                quietBlocks = 0;
            else
                ++quietBlocks;
            wakesSeen = wakes;
            // The count is not reset by the rest itself, so a look runs one block and, if that is
            // quiet too, rests again at once. A wake or a sound resets it, and a full half second
            // of silence is needed again.
            if (quietBlocks >= restAfterBlocks)
            {
                // A wake ends the rest at once; the look twice a second hears a sound that
                // started without one.
                resting = true;
                wait (restLookMs.load());
                resting = false;
                // Without a new start time the rest would look like lateness to the pacing below.
                next = juce::Time::getMillisecondCounterHiRes();
                continue;
            }

            const auto speed = pace.load();
            if (speed > 0)
            {
                // Deadlines add up from the previous one, not from now, so sleeping in whole
                // milliseconds does not build up drift. A block of 512 at 48000 Hz is due every
                // 10.67 ms, or 1.07 ms at a pace of 10; delays of up to 200 ms are made up by
                // skipping sleeps.
                next += 1000.0 * blockSize / rate / speed;
                const auto wait = next - juce::Time::getMillisecondCounterHiRes();
                if (wait > 1.0)
                    juce::Thread::sleep ((int) wait);
                else if (wait < -200.0)
                    next = juce::Time::getMillisecondCounterHiRes(); // fell far behind: don't burst
            }
        }
    }

    //==============================================================================
    OfflineDeviceType::OfflineDeviceType (int ins, int outs)
        : juce::AudioIODeviceType (typeName), maxInputs (ins), maxOutputs (outs)
    {
    }

    juce::StringArray OfflineDeviceType::getDeviceNames (bool) const
    {
        return { typeName };
    }

    int OfflineDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
    {
        // Any offline device is the one entry in the list; another kind of device, or null, gives
        // -1.
        return dynamic_cast<OfflineDevice*> (device) != nullptr ? 0 : -1;
    }

    juce::AudioIODevice* OfflineDeviceType::createDevice (const juce::String& outputName, const juce::String& inputName)
    {
        // The output name decides when both are given. Two empty names are accepted, but a name
        // other than the type's own gives null.
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        if (name.isNotEmpty() && name != typeName)
            return nullptr;
        auto* device = new OfflineDevice (typeName, maxInputs, maxOutputs);
        // The device is still stopped here, as its set-up calls require. It takes the type's
        // settings as they are now, so later changes reach only devices made afterwards. The
        // caller owns the device.
        device->setCallbackObserver (deviceObserver);
        device->setInput (deviceInput);
        device->setPace (devicePace);
        device->setRestsWhileQuiet (deviceRests);
        return device;
    }
}
