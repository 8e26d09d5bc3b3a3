/*
 * Removes hum and filters rumble through one engine, copying the parameters into its fields at the
 * start of each block and processing in place between the base's level stages. The rumble control
 * folds an on/off switch into a frequency: 0 means off, and the range, the text and processBlock
 * all treat 20 Hz as the lowest working value.
 */
#include "effects/builtins/HumAndRumblePlugin.h"

#include <cmath>

namespace varn
{
    juce::NormalisableRange<float> HumAndRumblePlugin::getRumbleRange()
    {
        // The three functions map position to hertz, hertz to position, and snap to a legal value.
        // Position 0.5 gives 20 × 25^0.5 = 100 Hz, and 100 Hz maps back to log 5 / log 25 = 0.5.
        // Snapping closes the gap between off and 20 Hz: 9 becomes 0, 15 becomes 20.
        return { 0.0f, 500.0f,
                 [] (float, float, float v) { return v <= 0.0f ? 0.0f : 20.0f * std::pow (25.0f, v); },
                 [] (float, float, float f) { return f < 20.0f ? 0.0f : std::log (f / 20.0f) / std::log (25.0f); },
                 [] (float, float, float f) { return f < 10.0f ? 0.0f : std::max (f, 20.0f); } };
    }

    juce::String HumAndRumblePlugin::rumbleText (float value)
    {
        return value < 20.0f ? juce::String ("Off") : juce::String (juce::roundToInt (value)) + " Hz";
    }

    BuiltInPlugin::ParameterLayout HumAndRumblePlugin::makeLayout()
    {
        ParameterLayout layout;
        // The skew puts 60 Hz, the default, at the middle of the control: 20 + 180 × 0.5^(1 /
        // 0.4608) = 60.
        layout.add (number ("frequency", "Frequency", { 20.0f, 200.0f, 0.01f, 0.46084541f }, 60.0f, "Hz", 2));
        layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "harmonics", 1 }, "Harmonics", 1,
                                                               HumRemoval::maxHarmonics, 3));
        layout.add (number ("q", "Q", { 2.0f, 50.0f, 0.1f }, 20.0f, {}, 1));
        layout.add (number ("amount", "Amount", { 0.0f, 60.0f, 0.1f }, 20.0f, "dB", 1));
        layout.add (number ("tilt", "Harmonic Tilt", { 0.0f, 100.0f, 1.0f }, 0.0f, "%", 0));
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { "rumble", 1 }, "Rumble", getRumbleRange(), 0.0f,
            juce::AudioParameterFloatAttributes()
                .withStringFromValueFunction ([] (float v, int) { return rumbleText (v); })
                .withValueFromStringFunction ([] (const juce::String& text)
                {
                    // Reads the leading number, so "80 Hz" gives 80; text without a number gives
                    // 0, which is off as well.
                    return text.trim().equalsIgnoreCase ("Off") ? 0.0f : text.getFloatValue();
                })));
        return layout;
    }

    HumAndRumblePlugin::HumAndRumblePlugin()
        : BuiltInPlugin ("Hum & Rumble", makeLayout())
    {
        frequency = value ("frequency");
        harmonics = value ("harmonics");
        q = value ("q");
        amount = value ("amount");
        tilt = value ("tilt");
        rumble = value ("rumble");
        setLatencySamples (HumRemoval::blockSize);
    }

    bool HumAndRumblePlugin::isAdvanced() const
    {
        // A tree that lacks the property counts as not advanced.
        return parameters.state.getProperty ("advanced", false);
    }

    void HumAndRumblePlugin::setAdvanced (bool advanced)
    {
        // The null undo manager keeps this change out of any undo history.
        parameters.state.setProperty ("advanced", advanced, nullptr);
    }

    void HumAndRumblePlugin::prepareToPlay (double sampleRate, int)
    {
        engine.prepare (sampleRate, std::max (1, getMainBusNumInputChannels()));
    }

    void HumAndRumblePlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        juce::ScopedNoDenormals noDenormals;
        applyInputLevel (buffer);
        keepPeak (inputPeak, buffer);

        // Read once, so that the switch and the frequency below come from the same value even if
        // the parameter moves meanwhile.
        const float cutoff = rumble->load (std::memory_order_relaxed);
        engine.frequency = frequency->load (std::memory_order_relaxed);
        // Raw parameter values are floats, even for an integer parameter.
        engine.harmonics = juce::roundToInt (harmonics->load (std::memory_order_relaxed));
        engine.q = q->load (std::memory_order_relaxed);
        engine.depthDb = amount->load (std::memory_order_relaxed);
        engine.tilt = tilt->load (std::memory_order_relaxed) / 100.0;
        engine.rumble = cutoff >= 20.0f;
        engine.rumbleFrequency = cutoff;
        engine.process (buffer, 0, buffer.getNumSamples());

        applyOutputLevel (buffer);
        keepPeak (outputPeak, buffer);
    }
}
