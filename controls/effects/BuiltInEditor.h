#pragma once

#include "controls/effects/EditorWidgets.h"

namespace varn
{
    /** The frame of every own effect editor: the effect's name at the top left, input and
        output meters at the right with the level faders beside them when the effect has level
        parameters, a 30 Hz refresh that moves the meters, and a call to settingsChanged()
        whenever any parameter of the effect changed (noticed by a checksum, so nothing is
        done per tick beyond one read per parameter).

        A subclass lays out its content in the area layOutFrame() returns, paints after the
        frame's paint, and returns its effect's peaks exchanged with 0. Message thread only. */
    class BuiltInEditor : public juce::AudioProcessorEditor, public juce::Timer
    {
    public:
        explicit BuiltInEditor (BuiltInPlugin& plugin);
        ~BuiltInEditor() override;

        /** Places title, meters and faders; the area left for the content. */
        juce::Rectangle<int> layOutFrame();
        void paint (juce::Graphics&) override;

        virtual float takeInputPeak() = 0;
        virtual float takeOutputPeak() = 0;
        virtual void settingsChanged() = 0;
        virtual void refresh() {}
        void timerCallback() override;

        /** The checksum over the normalised parameter values that tells a change. */
        static double checksumOf (juce::AudioProcessor& processor);
        /** Draws "IN" and "OUT" under a pair of meters. */
        static void drawMeterCaptions (juce::Graphics&, const Meter& input, const Meter& output);

        BuiltInPlugin& plugin;
        juce::Label title;
        Meter inputMeter, outputMeter;
        std::unique_ptr<Fader> inputFader, outputFader;
        double lastChecksum = -1.0;
        juce::Rectangle<int> headerArea;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BuiltInEditor)
    };
}
