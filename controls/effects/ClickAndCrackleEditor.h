#pragma once

#include "effects/builtins/ClickAndCracklePlugin.h"
#include "controls/effects/BuiltInEditor.h"

namespace varn
{
    /** The click and crackle remover's editor: one knob, what it does, and a "Repairing" lamp
        that stays lit for 6 ticks (200 ms) after the last repair. */
    class ClickAndCrackleEditor : public BuiltInEditor
    {
    public:
        explicit ClickAndCrackleEditor (ClickAndCracklePlugin& plugin);

        float takeInputPeak() override    { return effect.inputPeak.exchange (0.0f); }
        float takeOutputPeak() override   { return effect.outputPeak.exchange (0.0f); }
        void settingsChanged() override {}
        void refresh() override;
        void paint (juce::Graphics&) override;
        void resized() override;

        bool isLampLit() const noexcept   { return lampTicks > 0; }

        ClickAndCracklePlugin& effect;
        Knob amount;
        juce::Label explanation;
        juce::Rectangle<int> lampArea;
        int lampTicks = 0;
    };
}
