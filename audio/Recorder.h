#pragma once

#include "document/ScratchSpace.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <functional>
#include <vector>

namespace varn
{
    class InsertChainInterface;

    /** Records the first one or two active inputs of the audio device. On the device thread it
        optionally runs them through an insert chain, monitors them, meters them and pushes them
        into a lock-free FIFO; its own thread, "Varn recorder", drains the FIFO into a scratch
        file (or a hidden raw file in a chosen folder) and measures an overview and clip counts.
        The application context owns the one recorder; the Record window drives it. */
    class Recorder final : public juce::AudioIODeviceCallback,
                           private juce::Thread
    {
    public:
        /** The lowest and highest samples of 512 recorded samples, channel 0 then channel 1. */
        struct OverviewPoint
        {
            float min0 = 0, min1 = 0, max0 = 0, max1 = 0;
        };

        explicit Recorder (ScratchSpace& scratch);
        ~Recorder() override;

        //==============================================================================
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                               float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceStopped() override {}

        //==============================================================================
        /** Sizes the FIFO for the device. A restart while recording with another rate or channel
            count ends the recording; what was recorded is kept (`takeInterruptedRecording`). */
        void prepare (double sampleRate, int numInputs, int blockSize);

        /** Starts recording; true when already recording. */
        bool start (juce::String& error);
        /** Ends the recording: the finished workspace, or null when nothing was recorded or the
            file could not be finished. */
        std::shared_ptr<const Workspace> stop();

        /** The recording that a device restart ended, once; null when there is none. */
        std::shared_ptr<const Workspace> takeInterruptedRecording();
        /** Called (on the thread that restarted the device) when a restart ended a recording. */
        std::function<void()> onRecordingInterrupted;

        float takePeakLevel (int channel);
        float takeRmsLevel (int channel);

        /** The chain the input runs through (null for none); it is put into input mode. The
            recorder holds it, and lets go of a replaced one only once no block can be using it. */
        void setThroughPlugins (std::shared_ptr<InsertChainInterface> chain);

        /** Appends the overview points from index `from` on. */
        void getOverview (size_t from, std::vector<OverviewPoint>& out) const;

        double getSampleRate() const noexcept { return sampleRate; }
        int getInputChannels() const noexcept { return inputChannels; }
        int getRecordChannels() const noexcept { return recordChannels; }
        int getFifoSize() const noexcept { return fifo.getTotalSize(); }

        //==============================================================================
        // Options and state the Record window reads and writes.
        juce::File folder;
        std::atomic<bool> recording { false }, paused { false }, overflowed { false };
        std::atomic<bool> monoToStereo { false }, monitoring { false };
        std::atomic<float> monitorGain { 1.0f };
        std::atomic<juce::int64> recordedSamples { 0 };
        std::atomic<juce::int64> limitSamples { 0 };
        std::atomic<int> clipCount { 0 };
        std::atomic<juce::int64> lastClipPosition { 0 };

    private:
        void run() override;
        void drain();
        void measure (const juce::AudioBuffer<float>& buffer, int numSamples);
        std::unique_ptr<WorkspaceWriter> createWriter();

        ScratchSpace& scratch;
        std::unique_ptr<WorkspaceWriter> writer;
        juce::AbstractFifo fifo { 1 };
        juce::AudioBuffer<float> fifoBuffer;
        float* fifoChannelData[2] {};
        juce::AudioBuffer<float> drainBuffer;
        int recordChannels = 1;
        std::atomic<float> peakLevels[2] {};
        std::atomic<double> sumsOfSquares[2] {};
        std::atomic<int> sampleCounts[2] {};
        double sampleRate = 44100.0;
        int inputChannels = 0;
        juce::CriticalSection lock;
        std::shared_ptr<InsertChainInterface> heldThroughPlugins;
        std::atomic<InsertChainInterface*> throughPlugins { nullptr };
        // Held by the device thread (try-locked) while it runs the chain, so that a replaced
        // chain is let go of only once that block is done.
        juce::SpinLock throughPluginsInUse;
        juce::AudioBuffer<float> inputBuffer;
        int fifoChannels = 1;

        juce::int64 measuredSamples = 0;
        float pointMin[2] {}, pointMax[2] {};
        int pointCount = 0;
        std::vector<OverviewPoint> overview;
        mutable juce::SpinLock overviewLock;
        bool wasClipping = false;     // some channel of the last frame measured clipped

        std::shared_ptr<const Workspace> interrupted;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Recorder)
    };
}
