#pragma once

#include "effects/builtins/BuiltInPlugin.h"
#include "effects/HumRemoval.h"

namespace varn
{
    /** "Hum & Rumble": the hum remover and rumble filter as a built-in effect. 512 samples
        late. Beside its parameters it keeps "advanced" (whether the editor shows its advanced
        view) on the parameter tree, so it is saved as an attribute of "Settings". The editor
        reads the engine's meters and spectra. */
    class HumAndRumblePlugin final : public BuiltInPlugin
    {
    public:
        HumAndRumblePlugin();

        bool isAdvanced() const;
        void setAdvanced (bool advanced);

        /** The "rumble" parameter's range: 0 (off) or 20 … 500 Hz, 20 × 25^v. */
        static juce::NormalisableRange<float> getRumbleRange();
        /** "Off" below 20 Hz, else the whole number of hertz and " Hz". */
        static juce::String rumbleText (float value);

        juce::String getCategory() const override   { return "Restoration"; }
        void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
        void releaseResources() override {}
        void reset() override                       { engine.reset(); }
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

        HumRemoval engine;

    private:
        static ParameterLayout makeLayout();

        std::atomic<float>* frequency = nullptr;
        std::atomic<float>* harmonics = nullptr;
        std::atomic<float>* q = nullptr;
        std::atomic<float>* amount = nullptr;
        std::atomic<float>* tilt = nullptr;
        std::atomic<float>* rumble = nullptr;
    };
}
