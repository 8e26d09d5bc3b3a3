#pragma once

#include "effects/builtins/NoiseReductionPlugin.h"
#include "controls/effects/BuiltInEditor.h"

namespace varn
{
    /** The broadband noise reduction's editor: learning the noise from the selection, what was
        learned, a live graph of what comes in, goes out and is taken away against the learned
        threshold, and the effect's knobs and switches. */
    class NoiseReductionEditor : public BuiltInEditor
    {
    public:
        /** In, out and taken away over frequency, with the noise threshold dashed. */
        class Graph : public juce::Component
        {
        public:
            static constexpr float bottomDb = -130.0f;

            explicit Graph (NoiseReductionPlugin& plugin);

            FrequencyAxis getAxis() const;
            float levelToY (float db) const;
            juce::Path curve (const std::vector<float>& values, const FrequencyAxis& axis, double sampleRate) const;
            void paint (juce::Graphics&) override;

            NoiseReductionPlugin& plugin;
            std::vector<float> inputDisplay, outputDisplay, lastInput;
        };

        explicit NoiseReductionEditor (NoiseReductionPlugin& plugin);

        void showProfile();
        /** Learns from the selection and says what came of it. */
        void learn();

        float takeInputPeak() override    { return effect.inputPeak.exchange (0.0f); }
        float takeOutputPeak() override   { return effect.outputPeak.exchange (0.0f); }
        void settingsChanged() override   { showProfile(); }
        void refresh() override;
        void resized() override;

        NoiseReductionPlugin& effect;
        juce::TextButton learnButton;
        juce::Label message;
        Graph graph;
        juce::OwnedArray<Knob> knobs;
        Switch preserveAttacks, noiseOnly;

    private:
        std::vector<float> input, output;
    };
}
