#pragma once

#include "controls/effects/BuiltInEditor.h"
#include "controls/effects/KelvaneGraphs.h"

namespace varn
{
    /** The multiband compressor's editor, for one band or three: the band graph and the selected
        band's transfer curve, the output controls, and a column of knobs and switches per band.
        A press in a column selects its band everywhere. */
    class KelvaneEditor : public BuiltInEditor
    {
    public:
        /** A band's name and its seven knobs, bypass and (with more bands) solo. */
        struct Column : juce::Label
        {
            Column (KelvanePlugin& plugin, int band);

            juce::OwnedArray<Knob> knobs;
            Switch bypass;
            std::unique_ptr<Switch> solo;
            juce::Rectangle<int> area;
        };

        explicit KelvaneEditor (KelvanePlugin& plugin);
        ~KelvaneEditor() override;

        float takeInputPeak() override    { return compressor.inputPeak.exchange (0.0f); }
        float takeOutputPeak() override   { return compressor.outputPeak.exchange (0.0f); }
        void settingsChanged() override {}
        void refresh() override;
        void resized() override;
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        void selectBand (int band);

        KelvanePlugin& compressor;
        KelvaneBandGraph bandGraph;
        KelvaneCurve transferCurve;
        Knob ceiling;
        Switch gainCompensation, softClip;
        juce::OwnedArray<Column> columns;
    };
}
