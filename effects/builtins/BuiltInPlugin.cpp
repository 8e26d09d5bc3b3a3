/*
 * Common base of the built-in effects: it owns the parameter tree, optional input and output level
 * stages, peak metering, state saving and the description shown to hosts. A derived class builds
 * its layout with number, toggle, choice and band, and passes it to the constructor, which adds
 * the level parameters before the tree is made. Afterwards value gives the atomics that the audio
 * thread reads, while set and resetToDefaults go through the host-notifying path. State travels as
 * XML in both directions.
 */
#include "effects/builtins/BuiltInPlugin.h"

#include "document/XmlParser.h"

namespace varn
{
    namespace
    {
        // Anything at or below -100 dB is true silence. The -1000 floor only keeps the
        // conversion's own cut-off out of the way; -6 dB gives about 0.5.
        float gainOf (float db) noexcept
        {
            return db > -100.0f ? juce::Decibels::decibelsToGain (db, -1000.0f) : 0.0f;
        }
    }

    BuiltInPlugin::EditorFactory BuiltInPlugin::editorFactory;

    //==============================================================================
    BuiltInPlugin::BuiltInPlugin (juce::String id, ParameterLayout layout)
        : BuiltInPlugin (std::move (id), std::move (layout), Levels {})
    {
    }

    // The level parameters have to be in the layout before the tree is constructed from it, hence
    // the call to withLevels in the initialiser.
    BuiltInPlugin::BuiltInPlugin (juce::String id, ParameterLayout layout, Levels levels)
        : juce::AudioPluginInstance (BusesProperties()
                                         .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          identifier (std::move (id)),
          parameters (*this, nullptr, "Settings", withLevels (std::move (layout), levels))
    {
        if (levels.none)
            return;

        // Without a base stage the id points at a parameter the effect itself may declare under
        // the name "input" or "output".
        inputLevelId = levels.input ? "levelIn" : "input";
        outputLevelId = levels.output ? "levelOut" : "output";

        if (levels.input)
            inputLevel = value ("levelIn");
        if (levels.output)
            outputLevel = value ("levelOut");
    }

    BuiltInPlugin::~BuiltInPlugin() = default;

    //==============================================================================
    BuiltInPlugin::ParameterLayout BuiltInPlugin::withLevels (ParameterLayout layout, Levels levels)
    {
        const juce::NormalisableRange<float> range (levels.minimumDb, levels.maximumDb, 0.1f, 1.0f);

        // The none flag overrides the other two, matching the early return in the constructor.
        if (levels.input && ! levels.none)
            layout.add (number ("levelIn", "Input Level", range, 0.0f, "dB", 1));
        if (levels.output && ! levels.none)
            layout.add (number ("levelOut", "Output Level", range, 0.0f, "dB", 1));

        return layout;
    }

    // Applies one level stage, with lastGain carrying the gain from block to block, so each stage
    // needs its own. A null level means the stage does not exist, and the buffer is left alone.
    void BuiltInPlugin::applyLevel (std::atomic<float>* level, float& lastGain, juce::AudioBuffer<float>& buffer) noexcept
    {
        if (level == nullptr)
            return;

        const float target = gainOf (level->load (std::memory_order_relaxed));

        if (target == lastGain)
        {
            // Unity gain and cleared buffers need no work, since scaling would not alter them.
            if (target != 1.0f && ! buffer.hasBeenCleared())
                buffer.applyGain (target);
        }
        else if (! buffer.hasBeenCleared())
        {
            // Across the whole block, so that a level change never clicks.
            const int n = buffer.getNumSamples();
            // The ramp stops one step short of the target, which the next block then starts on:
            // from 1 to 0.5 over 4 samples the factors are 1, 0.875, 0.75 and 0.625.
            const float step = (target - lastGain) / (float) n;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                auto* samples = buffer.getWritePointer (c);
                for (int i = 0; i < n; ++i)
                    samples[i] *= lastGain + (float) i * step;
            }
        }

        // Also updated for a cleared buffer: silence needs no ramp, and later sound starts at the
        // new gain.
        lastGain = target;
    }

    void BuiltInPlugin::keepPeak (std::atomic<float>& peak, const juce::AudioBuffer<float>& buffer) noexcept
    {
        float bufferPeak = 0.0f;

        if (! buffer.hasBeenCleared())
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                bufferPeak = std::max (bufferPeak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));

        // The editor takes the peak by exchanging it with 0, so it is only ever raised here.
        auto current = peak.load (std::memory_order_relaxed);
        // A failed exchange reloads current, so the loop ends once the stored peak is at least as
        // high. If the editor has just taken the peak and left 0, this block's peak is stored for
        // its next reading.
        while (bufferPeak > current && ! peak.compare_exchange_weak (current, bufferPeak))
        {
        }
    }

    //==============================================================================
    juce::String BuiltInPlugin::getMaker() const
    {
        return "Ostrel";
    }

    juce::String BuiltInPlugin::getCategory() const
    {
        // The category hangs on the identifier's prefix, so "Brimtone-6" is an EQ and any other
        // prefix falls under dynamics.
        return identifier.startsWith ("Brimtone") ? "EQ" : "Dynamics";
    }

    //==============================================================================
    std::atomic<float>* BuiltInPlugin::value (const juce::String& id) const
    {
        // The atomic holds the value in the parameter's own units, not 0 to 1, and is null for an
        // unknown id.
        return parameters.getRawParameterValue (id);
    }

    float BuiltInPlugin::get (const juce::String& id) const
    {
        const auto* raw = value (id);
        return raw != nullptr ? raw->load() : 0.0f;
    }

    void BuiltInPlugin::set (const juce::String& id, float newValue)
    {
        // Takes plain units and converts them, because the host is told 0 to 1: a gain of 0 dB in
        // a linear -24 to 24 range is sent as 0.5. An unknown id is ignored.
        if (auto* parameter = parameters.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (newValue));
    }

    void BuiltInPlugin::resetToDefaults()
    {
        for (auto* parameter : getParameters())
        {
            // The gesture brackets let a host record each reset as one complete edit. The default
            // is already in 0 to 1, so it needs no conversion.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
            parameter->endChangeGesture();
        }
    }

    //==============================================================================
    juce::AudioProcessorEditor* BuiltInPlugin::createEditor()
    {
        // The factory may be unset or return nothing; either way the generic editor steps in.
        // Ownership passes to the caller, hence the release.
        if (editorFactory)
            if (auto editor = editorFactory (*this))
                return editor.release();

        return new juce::GenericAudioProcessorEditor (*this);
    }

    void BuiltInPlugin::getStateInformation (juce::MemoryBlock& destData)
    {
        if (auto xml = parameters.copyState().createXml())
            copyXmlToBinary (*xml, destData);
    }

    void BuiltInPlugin::setStateInformation (const void* data, int sizeInBytes)
    {
        const auto xml = XmlParser::parsePluginState (data, (size_t) sizeInBytes);

        // Data that does not parse, or whose root tag is not this tree's type, leaves the current
        // settings untouched.
        if (xml != nullptr && xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
    }

    bool BuiltInPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
    {
        const auto input = layouts.getMainInputChannelSet();
        const auto output = layouts.getMainOutputChannelSet();
        // Input and output must have the same channel set, because processing is done in place. A
        // disabled bus has size 0 and is refused.
        return input == output && input.size() >= 1 && input.size() <= 64;
    }

    void BuiltInPlugin::fillInPluginDescription (juce::PluginDescription& description) const
    {
        description.name = identifier;
        description.descriptiveName = identifier;
        description.pluginFormatName = "Varn";
        description.category = getCategory();
        description.manufacturerName = getMaker();
        description.version = "8.0";
        description.fileOrIdentifier = "varn:" + identifier;
        // Both ids are hashed from the identifier, so renaming an effect also changes the identity
        // by which saved sessions look it up.
        description.deprecatedUid = description.uniqueId = identifier.hashCode();
        description.isInstrument = false;
        description.numInputChannels = 2;
        description.numOutputChannels = 2;
    }

    //==============================================================================
    std::unique_ptr<juce::AudioParameterFloat> BuiltInPlugin::number (const juce::String& id, const juce::String& name,
                                                                      juce::NormalisableRange<float> range, float defaultValue,
                                                                      const juce::String& unit, int decimals)
    {
        // The 1 is the parameter's version hint. The decimals shape only the displayed text; the
        // step size comes from the range.
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, name, range, defaultValue,
            juce::AudioParameterFloatAttributes()
                .withLabel (unit)
                .withStringFromValueFunction ([decimals] (float v, int) { return juce::String (v, decimals); }));
    }

    std::unique_ptr<juce::AudioParameterBool> BuiltInPlugin::toggle (const juce::String& id, const juce::String& name)
    {
        return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, false);
    }

    std::unique_ptr<juce::AudioParameterChoice> BuiltInPlugin::choice (const juce::String& id, const juce::String& name,
                                                                       const juce::StringArray& choices, int defaultIndex)
    {
        return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex);
    }

    juce::String BuiltInPlugin::band (int number, const juce::String& name)
    {
        // Band 3 with "Freq" gives "b3Freq". These ids are written into saved state, so changing
        // the pattern would orphan stored values.
        return "b" + juce::String (number) + name;
    }
}
