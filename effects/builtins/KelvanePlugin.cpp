/*
 * Wraps a compressor engine with one or three bands. The constructor caches a pointer to each
 * parameter's raw value, getSettings gathers those values into one settings struct, and
 * prepareToPlay and processBlock hand that struct to the engine before using it. The ids built in
 * makeLayout and in the constructor must therefore stay identical. Latency is reported from
 * prepareToPlay, once the engine has been prepared.
 */
#include "effects/builtins/KelvanePlugin.h"

#include <cmath>

namespace varn
{
    namespace
    {
        BuiltInPlugin::Levels kelvaneLevels()
        {
            // The input fader is the base's "levelIn"; the output fader shows "output".
            return { true, false, false, -12.0f, 12.0f };
        }

        // 0.05 at 0, 50 at 1, evenly in log ratio (1.58 in the middle); no step.
        juce::NormalisableRange<float> ratioRange()
        {
            // The span is log (50 / 0.05) = log 1000, so a ratio of 2 sits at log 40 / log 1000,
            // about 0.53. Being static, both values outlive this call and the lambdas can use them
            // without a capture. The max in the inverse keeps the logarithm finite for a ratio of
            // 0 or less.
            static const float low = std::log (0.05f), span = std::log (1000.0f);
            return { 0.05f, 50.0f,
                     [] (float, float, float v) { return std::exp (low + v * span); },
                     [] (float, float, float r) { return (std::log (std::max (r, 0.05f)) - low) / span; } };
        }

        // Relaxed order suffices for one independent value, but gives no snapshot across several:
        // a block may see one new setting beside an old one.
        float load (const std::atomic<float>* value) noexcept
        {
            return value->load (std::memory_order_relaxed);
        }
    }

    BuiltInPlugin::ParameterLayout KelvanePlugin::makeLayout (int numBands)
    {
        ParameterLayout layout;

        for (int n = 1; n <= numBands; ++n)
        {
            // One band needs no band number in its names.
            const auto prefix = numBands == 1 ? juce::String() : "Band " + juce::String (n) + " ";
            // The id keeps its band number even with a single band ("b1Threshold"), so both
            // variants share one id scheme; only the displayed name drops it.
            layout.add (number (band (n, "Threshold"), prefix + "Threshold", { -90.0f, 0.0f, 0.1f, 1.0f }, 0.0f, "dB", 1));
            // Text that parseRatio can't read becomes 1, that is 1:1.
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                juce::ParameterID { band (n, "Ratio"), 1 }, prefix + "Ratio", ratioRange(), 2.0f,
                juce::AudioParameterFloatAttributes()
                    .withLabel (":1")
                    .withStringFromValueFunction ([] (float v, int) { return Kelvane::formatRatio (v); })
                    .withValueFromStringFunction ([] (const juce::String& text)
                                                  { return (float) Kelvane::parseRatio (text).value_or (1.0); })));
            layout.add (number (band (n, "MaxComp"), prefix + "Max Compression", { 0.0f, 60.0f, 0.1f, 1.0f }, 12.0f, "dB", 1));
            layout.add (number (band (n, "Gain"), prefix + "Gain", { -12.0f, 12.0f, 0.1f, 1.0f }, 0.0f, "dB", 1));
            // The skews place a useful value at mid-travel: 200 × 0.5^(1 / 0.3654) = 30 ms for the
            // attack, and likewise 150 ms for the release below.
            layout.add (number (band (n, "Attack"), prefix + "Attack", { 0.0f, 200.0f, 0.1f, 0.36536813f }, 30.0f, "ms", 1));
            layout.add (number (band (n, "Release"), prefix + "Release", { 0.0f, 500.0f, 1.0f, 0.57571661f }, 200.0f, "ms", 0));
            layout.add (number (band (n, "Knee"), prefix + "Knee", { 0.5f, 3.0f, 0.01f, 1.0f }, 0.5f, "dB", 2));
            layout.add (toggle (band (n, "Bypass"), prefix + "Bypass"));
            layout.add (toggle (band (n, "Solo"), prefix + "Solo"));
        }

        const auto defaults = Kelvane::Settings::getDefault (numBands);
        // There is one crossover fewer than bands: three bands give "x1Freq" and "x2Freq", one
        // band gives none. The skew puts about 632 Hz, the geometric middle of 20 and 20000, at
        // the centre.
        for (int i = 1; i < numBands; ++i)
            layout.add (number ("x" + juce::String (i) + "Freq", "Crossover " + juce::String (i),
                                { 20.0f, 20000.0f, 1.0f, 0.19885139f }, (float) defaults.crossovers[(size_t) i - 1], "Hz", 0));

        layout.add (number ("output", "Output Gain", { -12.0f, 12.0f, 0.1f, 1.0f }, 0.0f, "dB", 1));
        layout.add (toggle ("autoGain", "Gain Compensation"));
        layout.add (toggle ("softClip", "Soft Clip"));
        layout.add (number ("ceiling", "Digital Ceiling", { -20.0f, 0.0f, 0.1f, 1.0f }, 0.0f, "dB", 1));
        return layout;
    }

    // A count other than 1 becomes 3, so 2 makes a "Kelvane-3". The test is repeated for the
    // base's arguments because the base is constructed before numBands has a value.
    KelvanePlugin::KelvanePlugin (int bands)
        : BuiltInPlugin ("Kelvane-" + juce::String (bands == 1 ? 1 : 3), makeLayout (bands == 1 ? 1 : 3), kelvaneLevels()),
          numBands (bands == 1 ? 1 : 3)
    {
        // value returns null for an id the layout lacks, and load dereferences without checking,
        // so a parameter renamed in makeLayout must be renamed here too.
        for (int n = 1; n <= numBands; ++n)
        {
            auto& v = bandValues[(size_t) n - 1];
            v.threshold = value (band (n, "Threshold"));
            v.ratio = value (band (n, "Ratio"));
            v.maxCompression = value (band (n, "MaxComp"));
            v.gain = value (band (n, "Gain"));
            v.attack = value (band (n, "Attack"));
            v.release = value (band (n, "Release"));
            v.knee = value (band (n, "Knee"));
            v.bypass = value (band (n, "Bypass"));
            v.solo = value (band (n, "Solo"));
        }
        for (int i = 1; i < numBands; ++i)
            crossoverValues[(size_t) i - 1] = value ("x" + juce::String (i) + "Freq");

        outputValue = value ("output");
        autoGainValue = value ("autoGain");
        softClipValue = value ("softClip");
        ceilingValue = value ("ceiling");
    }

    Kelvane::Settings KelvanePlugin::getSettings() const
    {
        // Starting from the defaults gives a value to whatever the parameters don't cover, such as
        // the crossovers when there is one band.
        auto s = Kelvane::Settings::getDefault (numBands);

        for (size_t j = 0; j < (size_t) numBands; ++j)
        {
            const auto& v = bandValues[j];
            auto& b = s.bands[j];
            b.threshold = load (v.threshold);
            b.ratio = load (v.ratio);
            b.maxCompression = load (v.maxCompression);
            b.gain = load (v.gain);
            b.attack = load (v.attack);
            b.release = load (v.release);
            b.knee = load (v.knee);
            // Toggles arrive as floats, 0 for off and 1 for on, hence the threshold halfway.
            b.bypass = load (v.bypass) > 0.5f;
            b.solo = load (v.solo) > 0.5f;
        }
        // Adding to i instead of subtracting from the unsigned count keeps the bound free of
        // wrap-around; with one band the loop doesn't run.
        for (size_t i = 0; i + 1 < (size_t) numBands; ++i)
            s.crossovers[i] = load (crossoverValues[i]);

        s.outputGain = load (outputValue);
        s.autoGain = load (autoGainValue) > 0.5f;
        s.softClip = load (softClipValue) > 0.5f;
        s.ceiling = load (ceilingValue);
        return s;
    }

    void KelvanePlugin::prepareToPlay (double sampleRate, int)
    {
        // The engine gets its settings before it is prepared, and the latency is read last so that
        // it reflects both them and the sample rate.
        engine.setSettings (getSettings());
        engine.prepare (sampleRate, std::max (1, getMainBusNumInputChannels()));
        setLatencySamples (engine.getLatencySamples());
    }

    void KelvanePlugin::reset()
    {
        engine.reset();
    }

    void KelvanePlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        juce::ScopedNoDenormals noDenormals;

        applyInputLevel (buffer);
        keepPeak (inputPeak, buffer);
        // Sent again for each block, so a parameter change takes effect at a block boundary. The
        // output gain travels in these settings, which is why no applyOutputLevel follows and the
        // output peak is taken straight after the engine.
        engine.setSettings (getSettings());
        engine.process (buffer, 0, buffer.getNumSamples());
        keepPeak (outputPeak, buffer);
    }
}
