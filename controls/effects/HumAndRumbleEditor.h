#pragma once

#include "controls/effects/BuiltInEditor.h"
#include "controls/effects/HumGraphs.h"

namespace varn
{
    /** The hum and rumble remover's editor in two views: Easy (a hum meter and three knobs,
        650 × 340) and Advanced (the harmonics graph and five knobs, 780 × 620). The effect keeps
        the chosen view in its state. */
    class HumAndRumbleEditor : public BuiltInEditor
    {
    public:
        explicit HumAndRumbleEditor (HumAndRumblePlugin& plugin);

        void showView (bool advanced);

        float takeInputPeak() override    { return effect.inputPeak.exchange (0.0f); }
        float takeOutputPeak() override   { return effect.outputPeak.exchange (0.0f); }
        void settingsChanged() override;
        void refresh() override;
        void paint (juce::Graphics&) override;
        void resized() override;

        HumAndRumblePlugin& effect;
        juce::TextButton mains50, mains60, easy, advanced;
        HumGraph graph;
        HumMeter meter;
        juce::OwnedArray<Knob> advancedKnobs, easyKnobs;
        juce::Rectangle<int> legendArea;

    private:
        void setMains (float hz);

        std::vector<float> input, output;
    };
}
