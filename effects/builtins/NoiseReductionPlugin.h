#pragma once

#include "effects/BroadbandNoiseReduction.h"
#include "effects/builtins/BuiltInPlugin.h"

#include <functional>

namespace varn
{
    /** "Broadband Noise Reduction": the spectral noise reduction as a built-in effect, with a
        noise profile learned from the front document's selection. The profile is kept in the
        effect's state ("noiseProfile") and, for every later effect, in "Learned Noise.txt" in
        the program's data folder.

        Threads: learning, setProfile and the state calls run on the message thread; they hold
        `lock` while they touch the engine, and the audio thread only tries it, letting a block
        pass unprocessed while it is held. */
    class NoiseReductionPlugin final : public BuiltInPlugin
    {
    public:
        using Profile = BroadbandNoiseReduction::Profile;

        NoiseReductionPlugin();

        /** Fills the buffer with the front document's selected audio and its rate, or fills the
            error and returns false. Installed by the application at start-up; empty until then. */
        static std::function<bool (juce::AudioBuffer<float>&, double&, juce::String&)> getSelectedAudio;

        /** The file that keeps the last learned profile: "Learned Noise.txt" in the data folder. */
        static juce::File getLearnedNoiseFile();

        //==============================================================================
        /** Learns a profile from the selection, keeps it for later effects and uses it.
            False with the reason in error (empty when nothing could be asked). */
        bool learnFromSelection (juce::String& error);

        /** A copy of the profile in use. */
        Profile getProfile() const;
        /** Hands a profile to the engine and tells the host that the state changed. */
        void setProfile (Profile newProfile);

        /** The engine's settings from the parameters. Any thread. */
        BroadbandNoiseReduction::Settings getSettings() const;

        //==============================================================================
        juce::String getCategory() const override   { return "Restoration"; }
        void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
        void releaseResources() override {}
        void reset() override;
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
        void getStateInformation (juce::MemoryBlock& destData) override;
        void setStateInformation (const void* data, int sizeInBytes) override;

        /** The engine, for its display spectra. */
        const BroadbandNoiseReduction& getEngine() const noexcept   { return engine; }

    private:
        static ParameterLayout makeLayout();

        mutable juce::SpinLock lock;   // guards engine and profile
        Profile profile;
        BroadbandNoiseReduction engine;
        std::atomic<float>* reduction = nullptr;
        std::atomic<float>* threshold = nullptr;
        std::atomic<float>* attack = nullptr;
        std::atomic<float>* release = nullptr;
        std::atomic<float>* preserveAttacks = nullptr;
        std::atomic<float>* noiseOnly = nullptr;
    };
}
