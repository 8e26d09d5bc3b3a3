#pragma once

#include "effects/builtins/BuiltInPlugin.h"
#include "effects/NeuralDereverb.h"

namespace varn
{
    /** "De-Reverb": the neural dereverb as a built-in effect, on the network built into the
        program. Its latency is the engine's FFT length for the rate. A build without trained
        weights has no network: the effect then leaves the audio unchanged and undelayed and
        reports no latency, so that a chain's delay compensation does not shift the audio. */
    class DereverbPlugin final : public BuiltInPlugin
    {
    public:
        DereverbPlugin();

        /** Whether this build carries the trained network. */
        static bool hasNetwork();
        /** What editors and menus say when it does not. */
        static juce::String getNoNetworkMessage();

        juce::String getCategory() const override   { return "Restoration"; }
        juce::String getUnavailableMessage() const override     { return engine.hasWeights() ? juce::String() : getNoNetworkMessage(); }
        void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
        void releaseResources() override {}
        void reset() override                       { engine.reset(); }
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

        NeuralDereverb engine;

    private:
        static ParameterLayout makeLayout();

        std::atomic<float>* amount = nullptr;
    };
}
