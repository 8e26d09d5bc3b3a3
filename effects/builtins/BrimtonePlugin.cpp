/*
 * Wraps the EQ engine as a plugin by turning parameters into engine settings. makeLayout declares
 * the parameters, the constructor looks up their live values once, and getSettings gathers those
 * into one settings object. processBlock hands that object to the engine at the start of each
 * block, then runs the engine in two halves so that levels and spectra can be picked up between
 * them.
 */
#include "effects/builtins/BrimtonePlugin.h"

namespace varn
{
    namespace
    {
        // With no level stage of its own, the base falls back to the ids "input" and "output",
        // which makeLayout gives to the engine's gains.
        BuiltInPlugin::Levels brimtoneLevels()
        {
            // The faders show the EQ's own "input" and "output".
            return { false, false, false, -24.0f, 12.0f };
        }
    }

    BuiltInPlugin::ParameterLayout BrimtonePlugin::makeLayout()
    {
        ParameterLayout layout;
        const auto defaults = Brimtone::Settings::getDefault();

        for (int n = 1; n <= Brimtone::numBands; ++n)
        {
            const auto prefix = "Band " + juce::String (n) + " ";
            layout.add (choice (band (n, "Shape"), prefix + "Shape", Brimtone::getShapeNames(), 1));
            // The skew puts the middle of the control's travel near 632 Hz, the geometric mean of
            // the range's ends; the one for Q puts it near 1.2.
            layout.add (number (band (n, "Freq"), prefix + "Frequency", { 20.0f, 20000.0f, 0.1f, 0.19885139f },
                                (float) defaults.bands[(size_t) n - 1].frequency, "Hz", 0));
            layout.add (number (band (n, "Gain"), prefix + "Gain", { -24.0f, 24.0f, 0.1f, 1.0f }, 0.0f, "dB", 1));
            layout.add (number (band (n, "Q"), prefix + "Q", { 0.05f, 30.0f, 0.01f, 0.21263701f }, 2.0f, {}, 2));
            layout.add (toggle (band (n, "Bypass"), prefix + "Bypass"));
        }

        const juce::NormalisableRange<float> gainRange { -32.0f, 16.0f, 0.1f, 1.0f };
        layout.add (number ("output", "Output Gain", gainRange, 0.0f, "dB", 1));
        layout.add (number ("input", "Input Gain", gainRange, 0.0f, "dB", 1));
        return layout;
    }

    BrimtonePlugin::BrimtonePlugin()
        : BuiltInPlugin ("Brimtone-6", makeLayout(), brimtoneLevels())
    {
        // The ids must match those in makeLayout: an unknown id yields a null pointer, which
        // getSettings would dereference. Looking them up here spares the audio thread the string
        // work.
        for (int n = 1; n <= Brimtone::numBands; ++n)
        {
            auto& v = bandValues[(size_t) n - 1];
            v.shape = value (band (n, "Shape"));
            v.frequency = value (band (n, "Freq"));
            v.gain = value (band (n, "Gain"));
            v.q = value (band (n, "Q"));
            v.bypass = value (band (n, "Bypass"));
        }
        outputValue = value ("output");
        inputValue = value ("input");
    }

    Brimtone::Settings BrimtonePlugin::getSettings() const
    {
        Brimtone::Settings s;
        for (size_t b = 0; b < (size_t) Brimtone::numBands; ++b)
        {
            const auto& v = bandValues[b];
            auto& band = s.bands[b];
            // The choice is held as a float index, so it is rounded and kept within 0 to 5 before
            // the cast.
            band.shape = (Brimtone::Shape) juce::jlimit (0, 5, juce::roundToInt (v.shape->load (std::memory_order_relaxed)));
            band.frequency = v.frequency->load (std::memory_order_relaxed);
            band.gain = v.gain->load (std::memory_order_relaxed);
            band.q = v.q->load (std::memory_order_relaxed);
            band.bypass = v.bypass->load (std::memory_order_relaxed) > 0.5f;
        }
        s.inputGain = inputValue->load (std::memory_order_relaxed);
        s.outputGain = outputValue->load (std::memory_order_relaxed);
        return s;
    }

    void BrimtonePlugin::prepareToPlay (double sampleRate, int)
    {
        engine.setSettings (getSettings());
        engine.prepare (sampleRate, std::max (1, getMainBusNumInputChannels()));
        inputTap.sampleRate = sampleRate;
        outputTap.sampleRate = sampleRate;
    }

    void BrimtonePlugin::reset()
    {
        engine.reset();
    }

    void BrimtonePlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        juce::ScopedNoDenormals noDenormals;
        const int n = buffer.getNumSamples();
        // Read once, so that both taps agree within a block even if the graph opens or closes
        // meanwhile.
        const bool tapped = spectrumWanted.load (std::memory_order_relaxed);

        engine.setSettings (getSettings());
        // The input gain is applied first, so the input peak and the input tap show the level that
        // the bands receive.
        engine.processInput (buffer, 0, n);
        keepPeak (inputPeak, buffer);
        if (tapped)
            inputTap.push (buffer, 0, n);

        engine.processAfterInput (buffer, 0, n);
        keepPeak (outputPeak, buffer);
        if (tapped)
            outputTap.push (buffer, 0, n);
    }
}
