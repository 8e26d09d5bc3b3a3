#pragma once

#include "audio/BlockFence.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace varn
{
    /** Start, stop, a position in seconds and the conversion from a source's rate to the
        device's, for a device thread that never waits for a lock another thread holds: the
        source goes to the device thread whole through an atomic pointer (the old one is let go
        on the caller's thread once no block uses it), and a stop or a seek is a flag the next
        block acts on. It sends a change message when it starts, stops or plays to the source's
        end. Every operation is for the message thread unless it says otherwise. */
    class TransportSource final : public juce::AudioSource,
                                  public juce::ChangeBroadcaster,
                                  private juce::Timer
    {
    public:
        TransportSource() = default;
        ~TransportSource() override;

        /** Plays `source` (not owned; null for none), converted from `sourceRate` to the
            device's rate, with `numChannels` channels; stopped. Returns once the device thread
            no longer uses the previous source, which the caller may then release and free (it
            is not released here: its release may have to wait for a thread of its own). */
        void setSource (juce::PositionableAudioSource* source, double sourceRate, int numChannels);
        void start();
        /** Fades out within the next block, and waits for that block while the device plays. */
        void stop();
        /** Any thread. */
        bool isPlaying() const noexcept { return state.load() == playing; }
        /** The source's read position in seconds; message or device thread. */
        double getCurrentPosition() const;
        void setPosition (double seconds);

        //==============================================================================
        /** Where the source stood before and after a block, in seconds. */
        struct BlockTimes { double start = 0, end = 0; };
        /** Device thread: renders a block and tells where in the source it lay. */
        BlockTimes render (const juce::AudioSourceChannelInfo& info);

        /** Whichever thread starts the device, before its first block. */
        void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
        void releaseResources() override;
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override { render (info); }

    private:
        struct Link
        {
            juce::PositionableAudioSource* source = nullptr;
            double rate = 0;
            std::unique_ptr<juce::ResamplingAudioSource> resampler;
        };
        enum State : int { stopped, playing, stopping };

        void timerCallback() override;
        static double secondsOf (const Link* link) noexcept;

        std::atomic<Link*> link { nullptr };
        std::unique_ptr<Link> owned;   // the link published, under setupLock
        std::atomic<int> state { stopped };
        std::atomic<bool> flushPending { false };
        std::atomic<double> deviceRate { 0 };
        std::atomic<int> deviceBlock { 0 };
        BlockFence fence;
        // Between setSource and the device's prepare and release; never taken in a block.
        std::mutex setupLock;
        std::atomic<bool> prepared { false };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportSource)
    };
}
