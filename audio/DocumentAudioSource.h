#pragma once

#include "audio/OutputLayout.h"
#include "audio/TrackLevels.h"
#include "document/DocumentState.h"
#include "document/Speakers.h"
#include "document/TrackMixer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace varn
{
    /** The last link of the playback chain: turns one document snapshot and its track controls
        into the channels of a playback block. Plays a range of the document, wraps inside a
        loop, places the main mix on the device outputs (directly, by speaker placement or
        folded down to stereo), sends routed tracks to their output groups, hands the main
        channels to the insert chain, fills the two signal-tap channels and measures every
        track's level.

        Every block holds the device outputs, then two tap channels, then `insertChannels`
        channels of the main mix for the insert chain. It runs on the read-ahead thread; the
        transport writes its settings on the message thread; the device thread only calls
        `addMainToOutputs`. It never owns a document, only a snapshot. */
    class DocumentAudioSource final : public juce::PositionableAudioSource
    {
    public:
        using ChannelType = juce::AudioChannelSet::ChannelType;
        static constexpr juce::int64 loopingLength = (juce::int64 (1) << 61) - 1;
        static constexpr int maxMatrix = 64;

        DocumentAudioSource();
        ~DocumentAudioSource() override;

        //==============================================================================
        void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
        void releaseResources() override;
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
        void setNextReadPosition (juce::int64 newPosition) override;
        juce::int64 getNextReadPosition() const override { return nextReadPosition.load (std::memory_order_acquire); }
        /** The range's length, or practically endless while looping. */
        juce::int64 getTotalLength() const override;
        /** Always false: looping happens inside, so the sources above never reach an end. */
        bool isLooping() const override { return false; }
        void setLooping (bool shouldLoop) override { looping.store (shouldLoop, std::memory_order_release); }

        //==============================================================================
        // Message thread.
        void setState (std::shared_ptr<const DocumentState> newState);
        void setMixer (std::shared_ptr<const TrackMixer> newMixer);
        void setRange (juce::Range<juce::int64> newRange);
        void setOutputSpeakers (std::vector<ChannelType> speakers);
        void setSignalSource (std::optional<int> source);
        /** Also sets `mainFirstOutput` from the first route with an empty name. */
        void setRoutes (std::vector<OutputRoute> newRoutes);
        /** The document position where a loop starts again (positions of the range wrap to it). */
        void setLoopStart (juce::int64 position) { loopStart.store (position, std::memory_order_release); }

        std::shared_ptr<const DocumentState> getState() const;
        /** Copies the state into `copy` only when it is not `known`: true when it changed. It
            never waits (while another thread holds the lock it answers false, and the device
            thread asks again next block), and a copy is only a count increment. */
        bool copyStateIfChanged (const DocumentState* known, std::shared_ptr<const DocumentState>& copy) const;
        juce::Range<juce::int64> getRange() const;
        bool isLoopingPlayback() const noexcept { return looping.load (std::memory_order_acquire); }
        juce::int64 getLoopStart() const noexcept { return loopStart.load (std::memory_order_acquire); }

        //==============================================================================
        /** The first output of the first route with an empty name (the main route); 0 for none. */
        static int firstMainOutput (const std::vector<OutputRoute>& routes);
        /** Positions at or past `length` wrap into loopOffset .. length - 1. */
        static juce::int64 wrap (juce::int64 pos, juce::int64 length, juce::int64 loopOffset);
        /** Wraps a position of the range with the current loop. */
        juce::int64 wrap (juce::int64 pos) const;

        /** Read-ahead thread: the document position of each of the first `numSamples` samples
            of the last block rendered (past the range's end they count on from it; -1 where
            nothing was rendered). */
        void getPositionsOfLastBlock (juce::int64* positions, int numSamples) const noexcept;

        /** Device thread: adds the insert chain's output of the main channels to the outputs by
            the placement matrix; adds nothing when the matrix is being rebuilt. */
        void addMainToOutputs (const juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& out,
                               int startSample, int numOutputs, int numSamples);

        //==============================================================================
        // Read by the transport and the editor.
        std::atomic<int> mainFirstOutput { 0 };
        TrackLevels levels;
        std::atomic<int> mixMeterChannels { 0 };
        /** Main channels that run through the insert chain, 0..64; set by the transport. */
        std::atomic<int> insertChannels { 0 };

    private:
        struct SubBlock
        {
            int offset;
            int length;
            juce::int64 position;
        };

        void renderMix (juce::AudioBuffer<float>& buffer, const juce::String* output);
        void placeMain (const juce::AudioBuffer<float>& src, juce::AudioBuffer<float>& dest, int start, int count);
        void addStereoOf (const juce::AudioBuffer<float>& buffer, int channels, int n);

        juce::CriticalSection lock;
        std::shared_ptr<const DocumentState> state;
        std::shared_ptr<const TrackMixer> mixer;
        juce::Range<juce::int64> range;
        std::atomic<juce::int64> rangeLength { 0 };
        std::vector<OutputRoute> routes;
        std::vector<ChannelType> outputSpeakers;
        std::optional<int> signalSource;

        juce::StringArray channelNames;
        int channelCount = -1;
        std::vector<ChannelType> layout;

        std::vector<ChannelType> placedLayout, placedSpeakers;
        int placedOutputs = -1;
        std::vector<Speakers::Placement> placement;

        juce::AudioBuffer<float> tapBuffer, foldBuffer;

        std::atomic<juce::int64> nextReadPosition { 0 };
        std::atomic<bool> looping { false };
        std::atomic<juce::int64> loopStart { 0 };

        juce::AudioBuffer<float> mixBuffer, readScratch, routeBuffer, stereoBuffer, identityBuffer, placedBuffer;

        juce::SpinLock matrixLock;
        int matrixRows = 0, matrixColumns = 0;
        float matrix[maxMatrix][maxMatrix] {};

        // What the current block works on (copies taken under `lock`), for the helpers above.
        struct Block
        {
            std::shared_ptr<const DocumentState> state;
            std::map<int, TrackControls> controls;
            std::vector<OutputRoute> routes;
            std::vector<ChannelType> speakers;
            std::optional<int> signalSource;
            std::vector<SubBlock> subBlocks;
            int ch = 0, outs = 0, first = 0;
            bool folding = false;
            juce::int64 pieceStart = 0;
            int pieceLength = 0;
            juce::int64 endPosition = -1;   // where the samples after the last sub-block would lie
        } block;
        std::function<void (int, int, float)> levelCallback;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DocumentAudioSource)
    };
}
