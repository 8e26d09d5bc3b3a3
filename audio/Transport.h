#pragma once

#include "audio/DocumentAudioSource.h"
#include "audio/OutputLayout.h"
#include "audio/ReadAheadSource.h"
#include "audio/SignalTap.h"
#include "audio/TransportSource.h"
#include "document/Document.h"
#include "platform/AudioActivity.h"
#include "processing/StretchingSource.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace varn
{
    class InsertChainInterface;

    /** What a play command plays: a range, where in it playback begins, and the loop. */
    struct PlayPlan
    {
        juce::int64 start = 0;
        juce::int64 end = 0;
        juce::int64 offset = 0;     // where playback begins, counted from start
        bool loop = false;
        std::optional<long long> loopStart;

        /** Decides from the selection, the document's loop and the user's loop options. */
        static PlayPlan choose (juce::Range<juce::int64> selection, juce::int64 length, const std::optional<Loop>& loop,
                                bool loopPlayback, bool loopSelections, bool playSelection, bool loopWinsOverSelection);
    };

    //==============================================================================
    /** The application's one playback engine. It plays one document at a time through the audio
        device: device -> AudioSourcePlayer -> ChainSource (inserts, gain, meters, tap, scrub) ->
        TransportSource (start, stop, rate conversion) -> ReadAheadSource (the "Varn read-ahead"
        thread) -> StretchingSource (speed, pitch) -> DocumentAudioSource (the mix). The device
        thread waits for no lock the other threads hold: what they change reaches it whole.
        It follows the document's edits, loop and selection while playing. Every operation is for
        the message thread unless it says otherwise. */
    class Transport final : public juce::ChangeListener,
                            public Document::Listener
    {
    public:
        using ChannelType = juce::AudioChannelSet::ChannelType;

        Transport (juce::AudioDeviceManager& manager, InsertChainInterface* sharedInserts);
        ~Transport() override;

        //==============================================================================
        void play (Document& doc, juce::Range<juce::int64> range, bool loop, juce::int64 start,
                   std::optional<juce::int64> loopStart);
        void stop();
        /** Any thread. */
        bool isPlaying() const { return transportSource.isPlaying(); }
        /** The document position being heard, computed between device blocks; 0 without a document. */
        juce::int64 getPosition() const;
        void setSpeed (double newSpeed, double newPitch);
        double getSpeed() const noexcept { return speed; }
        double getPitch() const noexcept { return pitch; }
        /** The speed being heard: the one asked for once its stretcher is ready. */
        double getPlaySpeed() const noexcept { return playSpeed; }
        /** A new read-ahead from `ringPosition` (stretched frames from the range's start), so
            that its first fill is the audio about to be heard. */
        void playReadAhead (double sampleRate, juce::int64 ringPosition);
        void moveLoop (Document& doc, juce::Range<juce::int64> loop);
        void selectionSettled (Document& doc);
        void documentClosing (Document& doc);
        void detachDocument();
        void setSignalSource (std::optional<int> source);
        std::vector<ChannelType> getActiveOutputSpeakers (const juce::BigInteger& activeOutputs) const;
        juce::StringArray getOutputChannelNames() const;
        std::vector<std::vector<int>> getMainOutputs (const Document& doc) const;
        Document* getDocument() const noexcept { return document; }

        /** Plays in place of part of a shown document (a process preview rendered from it): while
            the stand-in plays, that document's views, clock and meters show the play position
            within the part. Call after `play`; the next play or closing either ends it. */
        void showPlayingAs (Document& shown, juce::Range<juce::int64> part);
        /** The document whose views show the playback: the one playing, or the one its stand-in
            plays for; null when nothing plays. */
        Document* getShownDocument() const noexcept;
        /** While `doc` plays, or a stand-in plays for it, the position heard in `doc`'s samples. */
        std::optional<juce::int64> getShownPosition (const Document& doc) const;

        /** Plays the device test tone (one second of 440 Hz at half scale) on every output,
            through the meters and the signal tap, so that what the test plays can be seen. */
        void playTestTone();
        /** Whether the test tone still sounds; any thread. */
        bool isPlayingTestTone() const noexcept { return chain.testTone.isSounding(); }

        static double betweenBlocks (double position, double blockStart, double blockEnd, double stamp, double now);

        //==============================================================================
        void startScrub (Document& doc, juce::int64 position, double milliseconds);
        void scrubTo (juce::int64 position);
        void stopScrub();
        /** Asks for the snippet at `position`; the read-ahead thread reads it and the scrub
            plays it from then on (silence until the first). */
        void loadScrubSnippet (juce::int64 position);
        juce::int64 getScrubPosition() const noexcept { return scrubPosition; }
        juce::int64 getScrubLength() const noexcept { return scrubLength; }

        //==============================================================================
        /** The master gain the chain applies; any thread. */
        void setGain (float newGain) noexcept
        {
            if (chain.gain.exchange (newGain) != newGain)
                stateChanged.sendChangeMessage();
        }
        float getGain() const noexcept { return chain.gain.load(); }
        /** The peak of a channel (0 or 1) since it was last taken, left in place; any thread. */
        float getPeakLevel (int channel) const noexcept;
        /** The peak and RMS of a channel (0 or 1) since they were last taken; each starts anew. Any thread. */
        float takePeakLevel (int channel) { return chain.takePeakLevel (channel); }
        float takeRmsLevel (int channel) { return chain.takeRmsLevel (channel); }
        /** Whether a scrub snippet is playing; any thread. */
        bool isScrubbing() const noexcept { return chain.scrubbing.load(); }
        /** The last samples played, for the signal displays; read from any thread. */
        SignalTap& getSignalTap() noexcept { return chain.tap; }
        /** The levels each track reached, by document position, and how many channels of the
            main mix are metered. */
        const TrackLevels& getLevels() const noexcept { return documentSource.levels; }
        int getMixMeterChannels() const noexcept { return documentSource.mixMeterChannels.load(); }
        /** The main channels the insert chain gets in this play. */
        int getInsertChannels() const noexcept { return documentSource.insertChannels.load(); }
        /** The range being played, where a loop starts again, and the snapshot playing. */
        juce::Range<juce::int64> getPlayedRange() const { return documentSource.getRange(); }
        juce::int64 getPlayedLoopStart() const noexcept { return documentSource.getLoopStart(); }
        std::shared_ptr<const DocumentState> getPlayedState() const { return documentSource.getState(); }

        //==============================================================================
        /** While playing, a change of the document's loop, or of its selection once it settles,
            moves the loop being played; stopping ends both. */
        void setFollowsLoop (bool shouldFollow) noexcept { followLoop = shouldFollow; }
        void setFollowsSelection (bool shouldFollow) noexcept { followSelection = shouldFollow; }
        bool followsSelection() const noexcept { return followSelection; }

        /** The named outputs and the main outputs' first channel; the next play uses them. */
        const OutputLayout& getOutputLayout() const noexcept { return outputLayout; }
        void setOutputLayout (OutputLayout newLayout) { outputLayout = std::move (newLayout); }
        std::optional<int> getSignalSource() const noexcept { return signalSource; }

        //==============================================================================
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void documentChanged (Document& doc) override;
        void selectionChanged (Document& doc) override;

        //==============================================================================
        std::function<void()> onStateChange;
        /** Sent, coalesced on the message thread, after a start or stop of playing (also at the
            end of what plays), a scrub's start or end, the test tone's start, a stand-in's start
            and a change of speed, pitch or gain: what shows the transport's state looks again
            then, and polls only while something plays. */
        juce::ChangeBroadcaster stateChanged;
        std::function<std::vector<ChannelType> (const juce::String& deviceName, int numChannels)> speakerLayout;
        /** Whether a mouse button is held; the application installs the GUI's answer, since this
            engine links no GUI module. */
        std::function<bool()> isMouseButtonDown;

    private:
        // Tests and benchmarks drive the chain as the device would and read its block times.
        friend struct TransportProbe;

        /** Plays the snippet under the mouse while scrubbing, over and over; device thread. */
        class Scrubber
        {
        public:
            /** Swaps the buffer with the snippet playing (the caller gets the old one back). */
            void setSnippet (juce::AudioBuffer<float>& newSnippet, int newLength, double sampleRate);
            /** Plays silence until the next snippet; keeps the buffer. */
            void clear();
            void render (const juce::AudioSourceChannelInfo& info);

            std::atomic<double> deviceRate { 44100.0 };

        private:
            juce::SpinLock lock;
            juce::AudioBuffer<float> snippet;
            int length = 0;
            double snippetRate = 44100.0;
            double position = 0;
        };

        /** A tone handed to the device thread whole, added to every output until it ends. */
        class TestTone
        {
        public:
            /** Message thread: swaps the tone with the one sounding (the caller frees the old one). */
            void start (juce::AudioBuffer<float>& tone);
            /** Device thread: adds what is left of the tone to the block. */
            void render (juce::AudioBuffer<float>& device, int startSample, int numSamples);
            bool isSounding() const noexcept { return sounding.load(); }

        private:
            juce::SpinLock lock;
            juce::AudioBuffer<float> samples;
            int position = 0;
            std::atomic<bool> sounding { false };
        };

        /** The player's source: sizes the block for the document source's layout, pulls the
            transport source, runs the inserts, applies the gain, meters and taps. */
        class ChainSource final : public juce::AudioSource
        {
        public:
            ChainSource (TransportSource& transport, DocumentAudioSource& document, InsertChainInterface* inserts);

            void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
            void releaseResources() override;
            void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

            /** Hands states that the device thread let go to the read-ahead thread for release. */
            void releaseRetired();

            juce::AudioBuffer<float> buffer;
            std::atomic<bool> tapSourceSet { false };
            std::atomic<double> blockStartTime { 0 }, blockEndTime { 0 }, blockStamp { 0 };
            /** Odd while a block renders; the block's times are published under `timesSequence`
                (odd while they are written), so a reader never mixes two blocks' times. */
            std::atomic<juce::uint32> renderSequence { 0 }, timesSequence { 0 };
            /** Counts the plays; each block's times carry the play they were rendered in
                (`blockPlay`), so that a clock read just after a play never takes the times of
                a block of the play before it for its own. */
            std::atomic<juce::uint32> playCount { 0 }, blockPlay { 0 };
            TransportSource* transportSource;
            DocumentAudioSource* documentSource;
            std::atomic<InsertChainInterface*> inserts;
            /** Around every block: a chain swapped out is let go once the block using it ends. */
            BlockFence fence;
            double sampleRate = 0;
            int blockSize = 512;
            Scrubber scrubber;
            TestTone testTone;
            std::atomic<bool> scrubbing { false };
            std::atomic<float> gain { 1.0f };
            std::array<std::atomic<float>, 2> peakLevel {};
            std::array<std::atomic<double>, 2> sumOfSquares {};
            std::array<std::atomic<int>, 2> sampleCount {};
            SignalTap tap;
            /** Sets the play's outputs and insert channels at once: a block never mixes one play's
                outputs with another's inserts. The device block may have more or fewer channels. */
            void setLayout (int outputs, int insertChannels) noexcept
            {
                layout = (juce::uint32) outputs | ((juce::uint32) insertChannels << 16);
            }
            /** The first of the channels that carry each sample's document position (see
                ReadAheadSource::readPosition). */
            std::atomic<int> positionChannel { 2 };

            float takePeakLevel (int channel);
            float takeRmsLevel (int channel);

        private:
            void finishBlock (const juce::AudioSourceChannelInfo& info, int outs, bool tapSource);
            void useStateForAutomation();
            /** The document position of a sample of `buffer`, or the one after the last known. */
            juce::int64 positionAt (int sample) const noexcept;
            /** The first sample after `from` where the positions jump (a loop's wrap, a seek). */
            int nextJump (int from, int numSamples) const noexcept;
            /** Runs the inserts over the block piece by piece between jumps, each piece with the
                play head and automation of its first sample. */
            void processInserts (InsertChainInterface& chain, juce::AudioBuffer<float>& main, int numSamples);

            juce::int64 nextPosition = 0;

            // The state the device thread reads automation from; an old one is never released
            // here but queued for the read-ahead thread.
            std::shared_ptr<const DocumentState> automationState;
            std::atomic<juce::uint32> layout { 0 };
            // The insert channels of `buffer` over all its samples, rebuilt only when the layout
            // changes (a view of 32 channels or more allocates its pointer list). `buffer` keeps
            // its channel count and grows only, so its channels never move between blocks.
            juce::AudioBuffer<float> insertView;
            float* insertViewFirst = nullptr;
            int insertViewChannels = 0;
            static constexpr int retiredSlots = 64;
            std::array<std::shared_ptr<const DocumentState>, retiredSlots> retired;
            juce::AbstractFifo retiredFifo { retiredSlots };
        };

        void listenTo (Document& doc);
        /** While it plays or scrubs, the device keeps a sound card's pace (AudioActivity). */
        void updateDeviceHold();
        void letGoOf (std::shared_ptr<InsertChainInterface> replaced);
        juce::BigInteger getActiveOutputs() const;
        double documentRate() const;

        juce::AudioDeviceManager& deviceManager;
        InsertChainInterface* sharedInserts;
        // The played document's chain, kept alive while the device thread may use it, even
        // when the document goes without telling documentClosing.
        std::shared_ptr<InsertChainInterface> heldInserts;
        juce::AudioSourcePlayer player;
        std::optional<AudioActivity::Hold> deviceHold;
        TransportSource transportSource;
        ChainSource chain;
        juce::TimeSliceThread readAheadThread { "Varn read-ahead" };
        DocumentAudioSource documentSource;
        StretchingSource stretcher { documentSource };
        std::unique_ptr<ReadAheadSource> readAhead;
        // Rings played no more, freed once the read-ahead thread has let go of them.
        std::vector<std::unique_ptr<ReadAheadSource>> retiredReadAheads;
        void retireReadAhead();
        double speed = 1.0, pitch = 0.0, playSpeed = 1.0;

        // A speed asked for while playing takes over once a stretcher for it is primed; the
        // old speed plays on meanwhile, and the message thread never waits for the priming.
        struct SpeedSwitch final : juce::Timer
        {
            explicit SpeedSwitch (Transport& t) : transport (t) {}
            void timerCallback() override { transport.switchSpeedWhenReady(); }
            Transport& transport;
        } speedSwitch { *this };
        void switchSpeedWhenReady();
        void switchSpeed();
        // What the read-ahead thread tags stretched samples by; set before each restart.
        std::atomic<double> readSpeed { 1.0 };
        std::atomic<bool> readStretched { false };
        int chainChannels = 2;
        Document* document = nullptr;
        Document* shownDocument = nullptr;   // what the stand-in playing plays for
        juce::Range<juce::int64> shownPart;
        bool followLoop = false, followSelection = false;
        OutputLayout outputLayout;
        std::optional<int> signalSource;

        std::shared_ptr<const DocumentState> scrubState;
        juce::int64 scrubLength = 0;
        juce::int64 scrubPosition = 0;

        // Reads the snippet under the mouse on the read-ahead thread and hands it to the
        // scrubber: the message thread never reads the document's audio, where a slow disk or
        // another thread reading the same file would hold it.
        struct ScrubLoader final : juce::TimeSliceClient
        {
            explicit ScrubLoader (Scrubber& s) : scrubber (s) {}
            /** Message thread: the snippet wanted next, in place of any not read yet; the scrub
                plays silence until it is read. */
            void request (std::shared_ptr<const DocumentState> state, juce::int64 position, int length);
            void cancel();
            int useTimeSlice() override;

            Scrubber& scrubber;
            // Between the message and read-ahead threads only, around a request or a hand-over.
            std::mutex lock;
            std::shared_ptr<const DocumentState> wantedState;
            juce::int64 wantedPosition = 0;
            int wantedLength = 0;
            juce::uint32 requests = 0;   // under lock
            std::atomic<juce::uint32> handedOver { 0 };   // the last request the scrubber has
            juce::AudioBuffer<float> buffer;   // read-ahead thread
        } scrubLoader { chain.scrubber };

        // Releases on the read-ahead thread what the device thread let go.
        // While nothing plays the device retires a state only after an edit: the read-ahead
        // thread lets go of it within a few seconds instead of waking 20 times a second, and
        // looks again at once when playing starts or stops.
        struct Releaser final : juce::TimeSliceClient
        {
            Releaser (ChainSource& c, const TransportSource& t) : chainSource (c), transport (t) {}
            int useTimeSlice() override { chainSource.releaseRetired(); return transport.isPlaying() ? 50 : 5000; }
            ChainSource& chainSource;
            const TransportSource& transport;
        } releaser { chain, transportSource };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Transport)
    };
}
