#pragma once

#include "document/AutomationSet.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <vector>

namespace varn
{
    /** The eight-slot insert chain that a document plays through (its own, or the application's
        shared one), used live on the device thread.

        For now this is only the surface that playback and recording call: the slots hold no
        plug-ins yet, so processing passes the audio unchanged. Hosting fills the slots in. */
    class InsertChain
    {
    public:
        static constexpr int numSlots = 8;

        InsertChain() = default;

        //==============================================================================
        /** Stores the flag for the audio thread, then calls `onChange`. */
        void setBypassAll (bool bypass);
        bool isBypassAll() const noexcept { return bypassAll.load(); }

        /** The channel count (at least 1) and speaker types of the audio processed. Message thread. */
        void setChannels (int numChannels, std::vector<juce::AudioChannelSet::ChannelType> types);
        int getNumChannels() const noexcept { return channels; }

        /** The saved setup of the slots: void while no slot holds a plug-in. */
        juce::var getSetup() const;

        //==============================================================================
        void prepareToPlay (double sampleRate, int blockSize);
        void releaseResources();
        /** Clears every slot's tails; the transport calls it before each play. */
        void resetPlugins();
        double getSampleRate() const noexcept { return sampleRate; }

        //==============================================================================
        // Device thread.

        /** Sets the insert-parameter envelopes of `automation` on the slots' plug-ins at `position`. */
        void applyAutomation (const TrackAutomation& automation, juce::int64 position);
        /** What the plug-ins see as their play head. */
        void setPlayPosition (bool playing, juce::int64 position) noexcept;
        /** Processes the range in place; nothing in input mode or while the chain is being changed. */
        void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
        /** The same from sample 0, only in input mode (recording through plug-ins). */
        void processInput (juce::AudioBuffer<float>& buffer, int numSamples);

        bool isPlaying() const noexcept { return playing.load(); }
        juce::int64 getPlayPosition() const noexcept { return playPosition.load(); }

        //==============================================================================
        /** Called after the bypass-all flag or the channels change. */
        std::function<void()> onChange;
        /** The owning document's own hook; it clears this before letting its chain go. */
        std::function<void()> onDocumentChange;
        /** Called by the transport before each play starts, when set. */
        std::function<void()> onFirstPlay;
        /** Set while the recorder runs its input through this chain; playback then passes unprocessed. */
        std::atomic<bool> inputMode { false };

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
