#pragma once

#include "document/InsertChainInterface.h"
#include "document/Progress.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The chain is used by document/ and audio/, which compile without JUCE's plug-in hosting module.
namespace juce { class AudioPluginInstance; }

namespace varn
{
    class Document;
    class EditList;
    class MessageThreadTasks;
    class MultichannelPlugin;
    class PluginHost;
    class WorkspaceWriter;

    /** The chain of eight insert slots through which a document plays (its own, or the
        application's shared one). Each slot holds at most one plug-in with the runner that fits
        it to the document's channels.

        Threads: the audio thread runs `setPlayPosition`, `applyAutomation`, `process` and
        `processInput`; it only try-locks `lock` and lets a block pass unprocessed while the
        chain is being changed, prepared or rendered. Slot changes, channels, preview, setup
        and plans belong to the message thread (or to a script worker that owns the chain and
        hands hosted plug-ins over); they hold `lock` only while pointers are exchanged. An
        offline render runs on a worker and keeps slot changes waiting until it is done; it
        hands the set-up of hosted plug-ins to the message thread. The chain's lock is always
        taken before a runner's. Documents, the transport and the recorder see it through
        InsertChainInterface. */
    class InsertChain final : public InsertChainInterface
    {
    public:
        using ChannelType = juce::AudioChannelSet::ChannelType;
        using Notes = std::vector<std::pair<juce::String, juce::String>>;
        static constexpr int numSlots = 8;

        /** What every plug-in of the chain sees as its play head: 120 bpm in 4/4, always. */
        class PlayHead final : public juce::AudioPlayHead
        {
        public:
            juce::Optional<PositionInfo> getPosition() const override;

            std::atomic<bool> playing { false };
            std::atomic<juce::int64> position { 0 };
            std::atomic<double> sampleRate { 48000.0 };
        };

        /** Told before a slot's plug-in changes (the automation writer). */
        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void insertChanging (int slot, juce::AudioPluginInstance* oldPlugin, juce::AudioPluginInstance* newPlugin) = 0;
        };

        InsertChain();
        ~InsertChain() override;

        /** The host that makes the plug-in copies multi-mono needs, for every chain; set once at
            start-up. Without one the built-in effects alone are copied. */
        static void setPluginHost (const PluginHost* host);

        /** The document's chain as this class, made empty on first use: the one place that
            turns a document's chain into the concrete one. Null when the document holds a
            chain of another kind. */
        static std::shared_ptr<InsertChain> of (Document& document);
        /** The chain the document plays through now as this class, or null while it has none. */
        static std::shared_ptr<InsertChain> existingOf (const Document& document);

        //==============================================================================
        /** The channel count (at least 1) and speaker types of the audio processed; every
            runner re-plans when they change. Message thread. */
        void setChannels (int numChannels, std::vector<ChannelType> types) override;
        int getNumChannels() const noexcept override { return numChannels; }
        /** The slot runner's routing in words, or empty. */
        juce::String describeChannels (int slot) const;

        //==============================================================================
        // Slots, numbered 0 to 7. Message thread.

        juce::AudioPluginInstance* getPlugin (int slot) const;
        /** Puts the plug-in (or none) into the slot and returns the previous one, released. */
        std::unique_ptr<juce::AudioPluginInstance> swapPlugin (int slot, std::unique_ptr<juce::AudioPluginInstance> newPlugin);
        /** swapPlugin, destroying the previous plug-in. */
        void setPlugin (int slot, std::unique_ptr<juce::AudioPluginInstance> plugin);
        /** Moves a slot with everything it holds; the slots between shift by one. */
        void moveSlot (int from, int to);

        void setBypassed (int slot, bool bypassed);
        /** Any thread. */
        bool isBypassed (int slot) const;
        void setBypassAll (bool bypass) override;
        /** Any thread. */
        bool isBypassAll() const noexcept override { return bypassAll.load(); }
        /** Any thread: some slot holds a plug-in that is not bypassed, and bypass-all is off. */
        bool hasActivePlugins() const;

        /** A plug-in run after every slot (not owned; the caller keeps it alive until it sets
            another or none). */
        void setPreview (juce::AudioPluginInstance* plugin);

        //==============================================================================
        // The saved form of the chain, and slots whose plug-in is missing.

        /** Void when no slot holds a plug-in or a saved setup; otherwise 8 slot elements and,
            with bypass-all on, a chain object. */
        juce::var getSetup() const override;
        /** Any stored value in the shape readers expect: 8 slot elements, then an optional chain
            object; a non-array comes back unchanged. */
        static juce::var normaliseSetup (const juce::var& setup);
        /** Empties the slot and keeps the saved setup of a plug-in that could not be loaded. */
        void setMissing (int slot, const juce::var& setup);
        /** setMissing, marking the plug-in as left out after a crash while it was loaded. */
        void setLeftOut (int slot, const juce::var& setup);
        bool hasAnyInserts() const;
        /** The name of the missing plug-in of a slot, or empty when none is missing. */
        juce::String getMissingName (int slot) const;
        juce::String getMissingParameterName (int slot, int index) const;
        /** The saved setup of a missing or left-out slot, or void. */
        juce::var getSlotSetup (int slot) const;
        bool isLeftOut (int slot) const;

        //==============================================================================
        // Plans.

        /** Records a setting made by text in the slot, replacing an earlier note of that name. */
        void noteSetting (int slot, const juce::String& name, const juce::String& value);
        /** Marks the slot as filled by a plan, with no notes. */
        void setFromPlan (int slot);
        bool isFromPlan (int slot) const;
        Notes getNotes (int slot) const;

        //==============================================================================
        // Playback.

        void prepareToPlay (double sampleRate, int blockSize) override;
        /** Clears every slot's tails; the transport calls it before each play. */
        void resetPlugins() override;
        void releaseResources() override;
        /** 0 until prepared. */
        double getSampleRate() const noexcept { return sampleRate; }
        int getBlockSize() const noexcept { return blockSize; }

        /** Audio thread: what the plug-ins see as their play head. */
        void setPlayPosition (bool playing, juce::int64 position) noexcept override;
        /** Audio thread: processes the range in place, except in input mode. */
        void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;
        /** Recorder's callback: processes samples 0..n-1, only in input mode. */
        void processInput (juce::AudioBuffer<float>& buffer, int numSamples) override;
        /** Runs the slots (and the preview) over the range; the block passes unchanged while the
            chain is busy. */
        void processAll (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
        /** The summed latency of the slots that process, in samples. */
        int getLatencySamples() const;

        bool isPlaying() const noexcept { return playHead.playing.load(); }
        juce::int64 getPlayPosition() const noexcept { return playHead.position.load(); }

        //==============================================================================
        // Automation.

        /** The user holds (or lets go of) this insert parameter; automation leaves it alone. */
        void setTouched (AutomationParam param, bool touched);
        /** Audio thread (or the render): sets the insert-parameter envelopes' values at position
            on the slots' plug-ins. */
        void applyAutomation (const TrackAutomation& automation, juce::int64 position) override;

        //==============================================================================
        /** Renders the source through the slots into the writer, on a worker: the chain is held
            for the whole render, realtime blocks pass unprocessed meanwhile, and the slots are
            prepared for playback again afterwards. With compensation the plug-ins' delay is
            removed. False when the writer failed or progress said stop. */
        bool render (const EditList& source, WorkspaceWriter& writer, bool compensateLatency,
                     const ProgressCallback& progress, const TrackAutomation* automation, juce::int64 startPosition);

        //==============================================================================
        /** Called after each change of the slots, flags or channels, on the changing thread. */
        std::function<void()> onChange;
        PlayHead playHead;
        std::atomic<bool> bypassAll { false };
        /** Samples processAll has processed so far. */
        std::atomic<juce::int64> processedSamples { 0 };
        juce::ListenerList<Listener> listeners;

    private:
        struct Insert;
        class ChangeLock;

        std::unique_ptr<MultichannelPlugin> makeRunner (juce::AudioPluginInstance& plugin);
        void changed();
        void applyAutomationLocked (const TrackAutomation& automation, juce::int64 position);
        bool needsMessageThread() const;
        void runSlots (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

        std::array<std::unique_ptr<Insert>, numSlots> inserts;
        juce::SpinLock touchedLock;
        std::vector<AutomationParam> touched;
        juce::AudioPluginInstance* preview = nullptr;
        std::unique_ptr<MultichannelPlugin> previewRunner;
        juce::CriticalSection lock;
        double sampleRate = 0;
        int blockSize = 512;
        int numChannels = 2;
        std::vector<ChannelType> channelTypes;

        // Renders in progress; slot changes wait for them and realtime blocks pass meanwhile.
        std::atomic<int> renders { 0 };
        juce::CriticalSection renderLock;
        std::unique_ptr<MessageThreadTasks> tasks;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InsertChain)
    };
}
