/*
 * Runs a click and crackle engine in place on the buffer, between an input and an output peak
 * reading, with its strength taken from one percentage parameter at the start of each block.
 */
#include "effects/builtins/ClickAndCracklePlugin.h"

namespace varn
{
    namespace
    {
        BuiltInPlugin::Levels noLevels()
        {
            BuiltInPlugin::Levels levels;
            levels.none = true;
            return levels;
        }
    }

    BuiltInPlugin::ParameterLayout ClickAndCracklePlugin::makeLayout()
    {
        ParameterLayout layout;
        layout.add (number ("amount", "Amount", { 0.0f, 100.0f, 1.0f }, 25.0f, "%", 0));
        return layout;
    }

    ClickAndCracklePlugin::ClickAndCracklePlugin()
        : BuiltInPlugin ("Click & Crackle", makeLayout(), noLevels())
    {
        // Cached so that the audio thread needs no lookup by id.
        amount = value ("amount");
        setLatencySamples (ClickAndCrackle::latency);
    }

    void ClickAndCracklePlugin::prepareToPlay (double sampleRate, int)
    {
        engine.prepare (sampleRate, std::max (1, getMainBusNumInputChannels()));
    }

    void ClickAndCracklePlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        juce::ScopedNoDenormals noDenormals;
        keepPeak (inputPeak, buffer);
        // The engine takes a fraction: the default 25 % becomes 0.25.
        engine.amount = amount->load (std::memory_order_relaxed) / 100.0f;
        engine.process (buffer, 0, buffer.getNumSamples());
        keepPeak (outputPeak, buffer);
    }
}
