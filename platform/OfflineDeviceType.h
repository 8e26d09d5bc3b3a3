#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>

namespace varn
{
    /** An audio device without hardware: a thread of its own calls the callback block by block,
        feeds the inputs from a buffer given beforehand (silence after its end) and keeps what the
        callback wrote to the outputs. Blocks run paced like a sound card (optionally faster) or
        as fast as the callback allows, so tests and benchmarks hear exactly what was played.

        A device told to rest while quiet (the program's, where it stands in for a sound card)
        stops calling back once its outputs have been silent for half a second with no input
        open and nothing holding it (AudioActivity), and looks again twice a second; a wake
        brings the next block at once, so a play starts within a block.

        Everything the device thread touches is allocated before it starts: the capture holds at
        most the capacity asked for, and the rest is dropped. */
    class OfflineDevice final : public juce::AudioIODevice,
                                private juce::Thread
    {
    public:
        OfflineDevice (const juce::String& name, int maxInputs, int maxOutputs);
        ~OfflineDevice() override;

        //==============================================================================
        // Set-up; call while the device is stopped (or before the manager starts it).

        /** The samples fed to the active inputs, channel c to input c (the last channel repeats). */
        void setInput (const juce::AudioBuffer<float>& input);
        /** How fast blocks come: 1 = real time, 10 = ten times faster, 0 = without pause. */
        void setPace (double speedFactor) noexcept { pace.store (speedFactor); }
        /** After this many samples the device stops calling back (a negative count: never). */
        void setStopAfter (juce::int64 samples) noexcept { stopAfter.store (samples); }
        /** Room for this many samples of every active output; capturing starts afresh. */
        void setCaptureCapacity (int samples);
        /** Called on the device thread right before (true) and after (false) every callback. */
        void setCallbackObserver (std::function<void (bool before)> observer);
        /** Whether the device rests while quiet (see above), and how often a rest looks again;
            off unless asked. */
        void setRestsWhileQuiet (bool shouldRest, int lookIntervalMs = 500) noexcept
        {
            restsWhileQuiet.store (shouldRest);
            restLookMs.store (lookIntervalMs);
        }

        //==============================================================================
        /** A copy of the outputs captured so far (active outputs x samples). */
        juce::AudioBuffer<float> getCaptured() const;
        void clearCaptured();
        juce::int64 getSamplesProcessed() const noexcept { return processed.load(); }
        /** Whether the device is resting now. */
        bool isResting() const noexcept { return resting.load(); }
        /** Waits until at least `samples` have been processed; false on time-out. */
        bool waitForSamples (juce::int64 samples, int timeoutMs) const;

        //==============================================================================
        juce::StringArray getOutputChannelNames() override;
        juce::StringArray getInputChannelNames() override;
        juce::Array<double> getAvailableSampleRates() override;
        juce::Array<int> getAvailableBufferSizes() override;
        int getDefaultBufferSize() override { return 512; }
        juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                           double sampleRate, int bufferSizeSamples) override;
        void close() override;
        bool isOpen() override { return opened; }
        void start (juce::AudioIODeviceCallback* callback) override;
        void stop() override;
        bool isPlaying() override { return callback.load() != nullptr; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return blockSize; }
        double getCurrentSampleRate() override { return rate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
        juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

    private:
        void run() override;
        void processBlock (juce::AudioIODeviceCallback& cb, const juce::AudioIODeviceCallbackContext& context);
        bool outputsAreSilent() const noexcept;

        const int maxInputs, maxOutputs;
        bool opened = false;
        double rate = 48000.0;
        int blockSize = 512;
        juce::BigInteger activeInputs, activeOutputs;

        std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
        std::atomic<double> pace { 1.0 };
        std::atomic<juce::int64> stopAfter { -1 };
        std::atomic<juce::int64> processed { 0 };
        std::atomic<bool> restsWhileQuiet { false }, resting { false };
        std::atomic<int> restLookMs { 500 };

        juce::AudioBuffer<float> input;
        juce::AudioBuffer<float> inputBlock, outputBlock;
        juce::HeapBlock<const float*> inputPointers;
        juce::HeapBlock<float*> outputPointers;

        std::function<void (bool)> observer;
        mutable juce::CriticalSection captureLock;
        juce::AudioBuffer<float> capture;
        int captured = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OfflineDevice)
    };

    /** The device type "Offline": devices of up to 8 inputs and 8 outputs, named "Offline". Add it
        to a `juce::AudioDeviceManager` with `addAudioDeviceType` and select it by its name. */
    class OfflineDeviceType final : public juce::AudioIODeviceType
    {
    public:
        static constexpr const char* typeName = "Offline";

        OfflineDeviceType (int maxInputs = 8, int maxOutputs = 8);

        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
        int getDefaultDeviceIndex (bool forInput) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
        bool hasSeparateInputsAndOutputs() const override { return false; }
        juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                           const juce::String& inputDeviceName) override;

        /** Given to every device made from now on (see OfflineDevice::setCallbackObserver). */
        void setCallbackObserver (std::function<void (bool before)> observer) { deviceObserver = std::move (observer); }
        /** Given to every device made from now on (see OfflineDevice::setInput), with its pace. */
        void setInput (const juce::AudioBuffer<float>& input, double pace = 1.0) { deviceInput.makeCopyOf (input); devicePace = pace; }
        /** Given to every device made from now on (see OfflineDevice::setRestsWhileQuiet). */
        void setRestsWhileQuiet (bool shouldRest) noexcept { deviceRests = shouldRest; }

    private:
        const int maxInputs, maxOutputs;
        std::function<void (bool)> deviceObserver;
        juce::AudioBuffer<float> deviceInput;
        double devicePace = 1.0;
        bool deviceRests = false;
    };
}
