#pragma once

#include "document/InsertChainInterface.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <vector>

namespace varn
{
    /** The eight-slot insert chain that a document plays through (its own, or the application's
        shared one), used live on the device thread. Documents, the transport and the recorder
        see it through InsertChainInterface.

        For now the slots hold no plug-ins yet, so processing passes the audio unchanged.
        Hosting fills the slots in. */
    class InsertChain : public InsertChainInterface
    {
    public:
        static constexpr int numSlots = 8;

        InsertChain() = default;

        //==============================================================================
        /** Stores the flag for the audio thread, then calls `onChange`. */
        void setBypassAll (bool bypass) override;
        bool isBypassAll() const noexcept override { return bypassAll.load(); }

        /** The channel count (at least 1) and speaker types of the audio processed. Message thread. */
        void setChannels (int numChannels, std::vector<juce::AudioChannelSet::ChannelType> types) override;
        int getNumChannels() const noexcept override { return channels; }

        /** The saved setup of the slots: void while no slot holds a plug-in. */
        juce::var getSetup() const override;

        //==============================================================================
        void prepareToPlay (double sampleRate, int blockSize) override;
        void releaseResources() override;
        /** Clears every slot's tails; the transport calls it before each play. */
        void resetPlugins() override;
        double getSampleRate() const noexcept { return sampleRate; }

        //==============================================================================
        // Device thread.

        /** Sets the insert-parameter envelopes of `automation` on the slots' plug-ins at `position`. */
        void applyAutomation (const TrackAutomation& automation, juce::int64 position) override;
        /** What the plug-ins see as their play head. */
        void setPlayPosition (bool playing, juce::int64 position) noexcept override;
        /** Processes the range in place; nothing in input mode or while the chain is being changed. */
        void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;
        /** The same from sample 0, only in input mode (recording through plug-ins). */
        void processInput (juce::AudioBuffer<float>& buffer, int numSamples) override;

        bool isPlaying() const noexcept { return playing.load(); }
        juce::int64 getPlayPosition() const noexcept { return playPosition.load(); }

        //==============================================================================
        /** Called after the bypass-all flag or the channels change. */
        std::function<void()> onChange;

    private:
        void processRange (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

        std::atomic<bool> bypassAll { false };
        std::atomic<bool> playing { false };
        std::atomic<juce::int64> playPosition { 0 };
        int channels = 1;
        std::vector<juce::AudioChannelSet::ChannelType> channelTypes;
        double sampleRate = 48000.0;
        int blockSize = 512;
        juce::SpinLock lock; // held while the slots change; the device thread only tries it

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InsertChain)
    };
}
