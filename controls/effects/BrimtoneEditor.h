#pragma once

#include "controls/effects/BrimtoneGraph.h"
#include "controls/effects/BuiltInEditor.h"

#include <array>

namespace varn
{
    /** The six-band EQ's editor: the response graph under the title and a column of controls per
        band below it. A press anywhere in a column selects its band. */
    class BrimtoneEditor : public BuiltInEditor
    {
    public:
        /** A band's number, shape, frequency, gain, Q and power switch. */
        struct Column : juce::Label
        {
            Column (BrimtonePlugin& plugin, int band);

            Choice shape;
            Knob frequency, gain, q;
            PowerSwitch power;
        };

        explicit BrimtoneEditor (BrimtonePlugin& plugin);
        ~BrimtoneEditor() override;

        float takeInputPeak() override    { return eq.inputPeak.exchange (0.0f); }
        float takeOutputPeak() override   { return eq.outputPeak.exchange (0.0f); }
        void settingsChanged() override;
        void resized() override;
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        BrimtonePlugin& eq;
        BrimtoneGraph graph;
        std::array<std::unique_ptr<Column>, Brimtone::numBands> columns;
        std::array<juce::Rectangle<int>, Brimtone::numBands> columnAreas;
    };
}
