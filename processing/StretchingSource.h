#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

namespace varn
{
    /** A link of the playback chain that plays its source slower or faster (0.25 to 2 times)
        and higher or lower (-12 to +12 semitones) without touching the document.

        At speed 1 and pitch 0 it passes the source through untouched. Otherwise it asks the
        source for speed x as many frames as it delivers and runs them through a real-time
        stretcher. New speeds and pitches take effect at the next reset (a read-position change
        or prepareToPlay), where a freshly primed stretcher is swapped in so that its history
        never spans a jump.

        Neither the pulling thread nor prepareToPlay builds or reconfigures a stretcher: a helper
        thread of this source keeps spare stretchers primed for the requested speed, pitch and
        channel count, and the pulling thread only swaps one in. If none is ready at a reset,
        that block is silent and the reset is tried again on the next block; a puller that
        would rather wait asks isReadyToPull first. */
    class StretchingSource : public juce::PositionableAudioSource
    {
    public:
        explicit StretchingSource (juce::PositionableAudioSource& source);
        ~StretchingSource() override;

        //==============================================================================
        /** Stores the speed (clamped to 0.25..2) and pitch shift in semitones (clamped to
            -12..12); they take effect at the next reset. Called from the message thread. */
        void setSpeed (double speed, double semitones);
        double getSpeed() const noexcept { return speed.load(); }
        double getPitch() const noexcept { return pitch.load(); }

        /** Has spare stretchers primed for this speed, pitch and channel count without
            changing what plays, so that a later setSpeed finds one ready. Message thread. */
        void prepareFor (double speed, double semitones, int numChannels);

        /** True when a reset now would find a stretcher primed for the requested speed and
            pitch (or none is needed). For the transport before it starts, and for tests. */
        bool isStretcherReady() const { return isStretcherReadyFor (speed.load(), pitch.load()); }
        /** Pulling thread: whether the next block pulled carries audio, not the silence of
            waiting for a primed stretcher. */
        bool isReadyToPull() const;
        /** The same for another speed and pitch (clamped as setSpeed clamps them). */
        bool isStretcherReadyFor (double speed, double semitones) const;
        /** How many primed stretchers wait for this speed and pitch at the chain's channel count. */
        int readyStretchersFor (double speed, double semitones) const;

        //==============================================================================
        void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
        void releaseResources() override;
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

        void setNextReadPosition (juce::int64 newPosition) override;
        juce::int64 getNextReadPosition() const override;
        juce::int64 getTotalLength() const override;
        bool isLooping() const override;
        void setLooping (bool shouldLoop) override;

    private:
        struct Slot;
        struct State;
        class Preparer;

        juce::PositionableAudioSource& source;
        std::unique_ptr<State> state;
        std::atomic<double> speed { 1.0 };
        std::atomic<double> pitch { 0.0 };
        std::atomic<double> primeSpeed { 1.0 };   // what the spares are primed for
        std::atomic<double> primePitch { 0.0 };
        std::atomic<juce::int64> position { 0 };
        std::atomic<bool> resetNeeded { true };

        void resetOnPullingThread (int numChannels, int numFrames);
        void stretchInto (const juce::AudioSourceChannelInfo& info);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StretchingSource)
    };
}
