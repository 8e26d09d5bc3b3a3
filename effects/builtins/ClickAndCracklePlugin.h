#pragma once

#include "effects/builtins/BuiltInPlugin.h"
#include "effects/ClickAndCrackle.h"

namespace varn
{
    /** "Click & Crackle": the click and crackle remover as a built-in effect, with one
        "amount" and no level stages. 4651 samples late. The editor watches the engine's
        activity flag. */
    class ClickAndCracklePlugin final : public BuiltInPlugin
    {
    public:
        ClickAndCracklePlugin();

        juce::String getCategory() const override   { return "Restoration"; }
        void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
        void releaseResources() override {}
        void reset() override                       { engine.reset(); }
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

        ClickAndCrackle engine;

    private:
        static ParameterLayout makeLayout();

        std::atomic<float>* amount = nullptr;
    };
}
