#pragma once

#include "document/AutomationSet.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace varn
{
    /** What a document, the transport and the recorder use of an insert chain. The document
        holds its chain through this interface so that it never depends on plug-in hosting:
        plugins/InsertChain implements it, and setFactory makes that the chain a document
        creates. Without a factory a document gets a chain that passes audio through.

        Message thread, except the calls marked for the device thread. */
    class InsertChainInterface
    {
    public:
        virtual ~InsertChainInterface() = default;

        /** An empty chain from the installed factory, else a pass-through one. */
        static std::shared_ptr<InsertChainInterface> createEmpty();
        /** Installed once at start-up by the program; null goes back to pass-through chains. */
        static void setFactory (std::function<std::shared_ptr<InsertChainInterface>()> factory);

        //==============================================================================
        /** Stores the flag for the audio thread (read without a lock), then tells the chain's listeners. */
        virtual void setBypassAll (bool bypass) = 0;
        virtual bool isBypassAll() const noexcept = 0;

        /** The channel count (at least 1) and speaker types of the audio processed. */
        virtual void setChannels (int numChannels, std::vector<juce::AudioChannelSet::ChannelType> types) = 0;
        virtual int getNumChannels() const noexcept = 0;

        /** The saved setup of the slots, JSON values only: void while no slot holds a plug-in.
            The document stores it unchanged and never looks inside. */
        virtual juce::var getSetup() const = 0;

        //==============================================================================
        virtual void prepareToPlay (double sampleRate, int blockSize) = 0;
        virtual void releaseResources() = 0;
        /** Clears every slot's tails; the transport calls it before each play. */
        virtual void resetPlugins() = 0;

        //==============================================================================
        // Device thread: no allocation, no blocking lock.

        /** Sets the insert-parameter envelopes of `automation` on the slots' plug-ins at `position`. */
        virtual void applyAutomation (const TrackAutomation& automation, juce::int64 position) = 0;
        /** What the plug-ins see as their play head; once per block. */
        virtual void setPlayPosition (bool playing, juce::int64 position) noexcept = 0;
        /** Processes the range in place; nothing in input mode or while the chain is being changed. */
        virtual void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) = 0;
        /** The same from sample 0, only in input mode (recording through plug-ins). */
        virtual void processInput (juce::AudioBuffer<float>& buffer, int numSamples) = 0;

        //==============================================================================
        /** Set by the owner before a saved chain is restored; the restore calls it when done. The
            document clears its own before letting its chain go, so a chain that outlives its
            document never calls into it. */
        std::function<void()> onRestored;
        /** Called by the transport each time it starts playing through the chain, when set. */
        std::function<void()> onPlay;
        /** Set while the recorder runs its input through this chain; playback then passes unprocessed. */
        std::atomic<bool> inputMode { false };
    };
}
