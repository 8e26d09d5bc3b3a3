#pragma once

#include "effects/Brimtone.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "effects/SpectrumTap.h"

namespace varn
{
    /** "Brimtone-6": the six-band EQ as a built-in effect. Its own "input" and "output" gains sit
        inside the engine, so the base adds no level stage; the spectrum taps after the input
        gain and at the output run only while a graph wants them. */
    class BrimtonePlugin final : public BuiltInPlugin
    {
    public:
        BrimtonePlugin();

        /** The engine's settings from the current parameter values. Any thread. */
        Brimtone::Settings getSettings() const;

        void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
        void releaseResources() override {}
        void reset() override;
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

        //==============================================================================
        SpectrumTap inputTap, outputTap;
        /** Set by the graph while it exists. */
        std::atomic<bool> spectrumWanted { false };

    private:
        struct BandValues
        {
            std::atomic<float>* shape = nullptr;
            std::atomic<float>* frequency = nullptr;
            std::atomic<float>* gain = nullptr;
            std::atomic<float>* q = nullptr;
            std::atomic<float>* bypass = nullptr;
        };

        static ParameterLayout makeLayout();

        std::array<BandValues, Brimtone::numBands> bandValues;
        std::atomic<float>* outputValue = nullptr;
        std::atomic<float>* inputValue = nullptr;
        Brimtone engine;
    };
}
