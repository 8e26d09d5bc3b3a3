/*
 * Runs the neural dereverb engine in place, between the base's input and output level stages, with
 * its strength read from a percentage parameter once per block. The engine gets its weights at
 * construction, and whether it has them decides the latency reported and the message shown to the
 * user.
 */
#include "effects/builtins/DereverbPlugin.h"

#include "document/Diagnostics.h"
#include "document/Localization.h"

#include <mutex>

namespace varn
{
    namespace
    {
        constexpr const char* noNetworkText = "De-Reverb has no trained network in this build, so it leaves the audio unchanged.";
    }

    bool DereverbPlugin::hasNetwork()
    {
        return NeuralDereverb::getBuiltInWeights() != nullptr;
    }

    juce::String DereverbPlugin::getNoNetworkMessage()
    {
        return tr (noNetworkText);
    }

    BuiltInPlugin::ParameterLayout DereverbPlugin::makeLayout()
    {
        ParameterLayout layout;
        layout.add (number ("amount", "Amount", { 0.0f, 100.0f, 1.0f }, 100.0f, "%", 0));
        return layout;
    }

    DereverbPlugin::DereverbPlugin()
        : BuiltInPlugin ("De-Reverb", makeLayout()),
          engine (NeuralDereverb::getBuiltInWeights())
    {
        amount = value ("amount");
        // The sample rate isn't known yet, so this assumes 48 kHz; prepareToPlay replaces it with
        // the length for the real rate.
        setLatencySamples (engine.hasWeights() ? NeuralDereverb::getFftSize (48000.0) : 0);

        if (! engine.hasWeights())
        {
            // Shared by all instances, so the log gets the line once per process however many
            // effects are created. It is logged untranslated, while getNoNetworkMessage passes the
            // same text through tr.
            static std::once_flag logged;
            std::call_once (logged, [] { Diagnostics::log (noNetworkText); });
        }
    }

    void DereverbPlugin::prepareToPlay (double sampleRate, int)
    {
        engine.prepare (sampleRate, std::max (1, getMainBusNumInputChannels()));
        setLatencySamples (engine.hasWeights() ? engine.getFftSize() : 0);
    }

    void DereverbPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        juce::ScopedNoDenormals noDenormals;
        applyInputLevel (buffer);
        keepPeak (inputPeak, buffer);
        engine.strength = juce::jlimit (0.0f, 1.0f, amount->load (std::memory_order_relaxed) / 100.0f);
        engine.process (buffer, 0, buffer.getNumSamples());
        applyOutputLevel (buffer);
        keepPeak (outputPeak, buffer);
    }
}
