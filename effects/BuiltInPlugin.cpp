/*
 * Makes the built-in effects available by name and gives them a common base as JUCE plugin
 * instances. installInPluginHosting hands the host side functions that list the names, describe an
 * effect and create one; lookups go through getIdentifier, so spelling differences in case are
 * settled before the table is searched. Each instance holds its parameters in one state tree, to
 * which the constructor can add an input and an output level. applyLevel and keepPeak work on
 * audio buffers with memory that the caller keeps between blocks, while the remaining methods deal
 * with parameters, state and the editor.
 */
#include "effects/BuiltInPlugin.h"

#include "audio/SafeXml.h"
#include "effects/BrimtonePlugin.h"
#include "effects/ClickAndCracklePlugin.h"
#include "effects/DereverbPlugin.h"
#include "effects/HumAndRumblePlugin.h"
#include "effects/KelvanePlugin.h"
#include "effects/NoiseReductionPlugin.h"
#include "effects/ports/MdaPlugin.h"
#include "plugins/BuiltInEffects.h"

namespace varn
{
    namespace
    {
        // Ties a name to the function that builds its effect. make is a plain function pointer, so
        // a lambda used here must not capture anything.
        struct OwnEffect
        {
            const char* identifier;
            std::unique_ptr<BuiltInPlugin> (*make)();
        };

        // For effects with a default constructor; those that need an argument have a lambda in the
        // table instead.
        template <typename Effect>
        std::unique_ptr<BuiltInPlugin> make()
        {
            return std::make_unique<Effect>();
        }

        // The program's own effects, in menu order; the mda ports follow them.
        const OwnEffect ownEffects[] = {
            { "Brimtone-6", make<BrimtonePlugin> },
            { "Kelvane-1", [] () -> std::unique_ptr<BuiltInPlugin> { return std::make_unique<KelvanePlugin> (1); } },
            { "Kelvane-3", [] () -> std::unique_ptr<BuiltInPlugin> { return std::make_unique<KelvanePlugin> (3); } },
            { "Broadband Noise Reduction", make<NoiseReductionPlugin> },
            { "Click & Crackle", make<ClickAndCracklePlugin> },
            { "Hum & Rumble", make<HumAndRumblePlugin> },
            { "De-Reverb", make<DereverbPlugin> },
        };

        // Anything at or below -100 dB becomes exactly 0, so the lowest settings are true silence.
        // The -1000 keeps JUCE's own cutoff out of the way, leaving this test as the only one; -6
        // dB gives about 0.501.
        float gainOf (float db) noexcept
        {
            return db > -100.0f ? juce::Decibels::decibelsToGain (db, -1000.0f) : 0.0f;
        }
    }

    // While this is empty, createEditor falls back to JUCE's generic editor.
    BuiltInPlugin::EditorFactory BuiltInPlugin::editorFactory;
    // Keyed by the name as it was asked for, so another spelling gets an entry of its own. Access
    // it only while holding descriptionLock.
    std::map<juce::String, juce::PluginDescription> BuiltInPlugin::descriptionCache;
    std::mutex BuiltInPlugin::descriptionLock;

    //==============================================================================
    BuiltInPlugin::BuiltInPlugin (juce::String id, ParameterLayout layout)
        : BuiltInPlugin (std::move (id), std::move (layout), Levels {})
    {
    }

    // The level parameters join the layout before the state tree is built from it, since value can
    // find only ids that the tree holds.
    BuiltInPlugin::BuiltInPlugin (juce::String id, ParameterLayout layout, Levels levels)
        : juce::AudioPluginInstance (BusesProperties()
                                         .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          identifier (std::move (id)),
          parameters (*this, nullptr, "Settings", withLevels (std::move (layout), levels))
    {
        if (levels.none)
            return;

        // Without an added level, the id points to a parameter called input or output that the
        // effect may define itself. Nothing checks here that it exists; installInPluginHosting
        // does so before passing it on.
        inputLevelId = levels.input ? "levelIn" : "input";
        outputLevelId = levels.output ? "levelOut" : "output";

        // The pointers are looked up once, so that applyLevel can read the level without searching
        // by id in every block.
        if (levels.input)
            inputLevel = value ("levelIn");
        if (levels.output)
            outputLevel = value ("levelOut");
    }

    BuiltInPlugin::~BuiltInPlugin() = default;

    //==============================================================================
    const juce::StringArray& BuiltInPlugin::getIdentifiers()
    {
        static const juce::StringArray identifiers = []
        {
            juce::StringArray list;
            for (const auto& effect : ownEffects)
                list.add (effect.identifier);
            list.addArray (MdaPlugin::getNames());
            return list;
        }();
        return identifiers;
    }

    // Returns the spelling used in the list, so "hum & rumble" gives "Hum & Rumble", and an empty
    // string for an unknown name.
    juce::String BuiltInPlugin::getIdentifier (const juce::String& name)
    {
        for (const auto& identifier : getIdentifiers())
            if (identifier.equalsIgnoreCase (name))
                return identifier;

        // The names the dereverb went by before.
        if (name.equalsIgnoreCase ("De-reverb Speech") || name.equalsIgnoreCase ("De-reverb"))
            return "De-Reverb";

        return {};
    }

    // The exact comparison is enough because getIdentifier has already settled the case. Whatever
    // is not in the table, an empty identifier included, goes to MdaPlugin, and callers must be
    // ready for a null result.
    std::unique_ptr<BuiltInPlugin> BuiltInPlugin::create (const juce::String& name)
    {
        const auto identifier = getIdentifier (name);

        for (const auto& effect : ownEffects)
            if (identifier == effect.identifier)
                return effect.make();

        return MdaPlugin::create (identifier);
    }

    // Has to build a whole effect to learn its description, hence the cache. The lock is held
    // while the effect is made, so two threads never build the same one, but an effect's
    // constructor must not call describe: the mutex is not recursive and would deadlock. An
    // unknown name is cached with a blank description.
    juce::PluginDescription BuiltInPlugin::describe (const juce::String& name)
    {
        const std::lock_guard<std::mutex> lock (descriptionLock);

        if (auto found = descriptionCache.find (name); found != descriptionCache.end())
            return found->second;

        juce::PluginDescription description;
        if (auto effect = create (name))
            effect->fillInPluginDescription (description);

        descriptionCache[name] = description;
        return description;
    }

    void BuiltInPlugin::installInPluginHosting()
    {
        // create is wrapped in a lambda because its pointer type has to be converted to the
        // general plugin instance.
        BuiltInEffects::install ({ &getIdentifiers, &describe,
                                   [] (const juce::String& name) -> std::unique_ptr<juce::AudioPluginInstance>
                                   { return create (name); },
                                   [] (const juce::AudioPluginInstance& plugin)
                                   {
                                       juce::StringArray ids;
                                       // A plugin that is not one of these effects fails the cast
                                       // and yields an empty list.
                                       if (auto* effect = dynamic_cast<const BuiltInPlugin*> (&plugin))
                                           for (const auto& id : { effect->inputLevelId, effect->outputLevelId })
                                               if (id.isNotEmpty() && effect->parameters.getParameter (id) != nullptr)
                                                   ids.add (id);
                                       return ids;
                                   } });
    }

    //==============================================================================
    BuiltInPlugin::ParameterLayout BuiltInPlugin::withLevels (ParameterLayout layout, Levels levels)
    {
        // Steps of 0.1 dB without skew. The levels are added after the effect's own parameters,
        // which therefore keep their positions, and they default to 0 dB, which leaves the signal
        // unchanged.
        const juce::NormalisableRange<float> range (levels.minimumDb, levels.maximumDb, 0.1f, 1.0f);

        if (levels.input && ! levels.none)
            layout.add (number ("levelIn", "Input Level", range, 0.0f, "dB", 1));
        if (levels.output && ! levels.none)
            layout.add (number ("levelOut", "Output Level", range, 0.0f, "dB", 1));

        return layout;
    }

    // Brings the buffer from the gain of the previous block to the current one. lastGain belongs
    // to the caller and must be kept separately for each level; a null level means the effect has
    // none.
    void BuiltInPlugin::applyLevel (std::atomic<float>* level, float& lastGain, juce::AudioBuffer<float>& buffer) noexcept
    {
        if (level == nullptr)
            return;

        const float target = gainOf (level->load (std::memory_order_relaxed));

        // An exact comparison works since lastGain is a stored copy of an earlier target. Cleared
        // buffers are skipped, as silence stays silent and writing would drop their cleared mark.
        if (target == lastGain)
        {
            if (target != 1.0f && ! buffer.hasBeenCleared())
                buffer.applyGain (target);
        }
        else if (! buffer.hasBeenCleared())
        {
            // Across the whole block, so that a level change never clicks.
            const int n = buffer.getNumSamples();
            // The ramp begins at the old gain and ends one step short of the new one, where the
            // next block carries on: from 1 to 0.5 over four samples it gives 1, 0.875, 0.75,
            // 0.625. An empty block never uses the step.
            const float step = (target - lastGain) / (float) n;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                auto* samples = buffer.getWritePointer (c);
                for (int i = 0; i < n; ++i)
                    samples[i] *= lastGain + (float) i * step;
            }
        }

        // Also stored for a cleared buffer, so sound that returns later starts at the current gain
        // without a ramp.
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
        // A failed exchange reloads current, so the test is repeated against the newest value. If
        // 0.3 was read and the editor then swaps in 0, a peak of 0.5 is still stored; if a larger
        // peak has appeared, the loop ends.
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
        // Decided by the start of the identifier alone, with matching case, so renaming an effect
        // can change its category.
        return identifier.startsWith ("Brimtone") ? "EQ" : "Dynamics";
    }

    //==============================================================================
    std::atomic<float>* BuiltInPlugin::value (const juce::String& id) const
    {
        // Points at the live value in the parameter's own units, not 0 to 1; null for an unknown
        // id, which get turns into 0.
        return parameters.getRawParameterValue (id);
    }

    float BuiltInPlugin::get (const juce::String& id) const
    {
        const auto* raw = value (id);
        return raw != nullptr ? raw->load() : 0.0f;
    }

    // Takes the value in the parameter's own units and converts it to the 0 to 1 scale the host
    // expects. An unknown id is ignored.
    void BuiltInPlugin::set (const juce::String& id, float newValue)
    {
        if (auto* parameter = parameters.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (newValue));
    }

    void BuiltInPlugin::resetToDefaults()
    {
        for (auto* parameter : getParameters())
        {
            // The gesture marks each reset as one complete edit for a host that records
            // automation. The default is already on the 0 to 1 scale and needs no conversion.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
            parameter->endChangeGesture();
        }
    }

    //==============================================================================
    juce::AudioProcessorEditor* BuiltInPlugin::createEditor()
    {
        // A factory may also return null for an effect it has no editor for. JUCE takes ownership
        // of the raw pointer, hence the release.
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
        const auto xml = parseSafePluginState (data, sizeInBytes);

        // Data that cannot be parsed, or whose root tag differs from the tree's type, leaves the
        // current settings as they are.
        if (xml != nullptr && xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
    }

    bool BuiltInPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
    {
        const auto input = layouts.getMainInputChannelSet();
        const auto output = layouts.getMainOutputChannelSet();
        // Input and output must have the same layout, as the effects work in place on one buffer;
        // a disabled main bus has size 0 and is refused.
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
        // Derived from the name, so it is the same in every run but changes if the identifier
        // does.
        description.deprecatedUid = description.uniqueId = identifier.hashCode();
        description.isInstrument = false;
        // The default stereo layout, not a limit: isBusesLayoutSupported accepts up to 64
        // channels.
        description.numInputChannels = 2;
        description.numOutputChannels = 2;
    }

    //==============================================================================
    std::unique_ptr<juce::AudioParameterFloat> BuiltInPlugin::number (const juce::String& id, const juce::String& name,
                                                                      juce::NormalisableRange<float> range, float defaultValue,
                                                                      const juce::String& unit, int decimals)
    {
        // The 1 in the parameter id is JUCE's version hint. The decimals affect only the displayed
        // text, so -6 with one decimal reads "-6.0", while the range sets the actual steps.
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

    // The parameter's value is the index into choices, so reordering them changes the meaning of
    // saved settings.
    std::unique_ptr<juce::AudioParameterChoice> BuiltInPlugin::choice (const juce::String& id, const juce::String& name,
                                                                       const juce::StringArray& choices, int defaultIndex)
    {
        return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex);
    }

    // Builds the id of a numbered band's parameter: 3 and "Gain" give "b3Gain". Saved state refers
    // to such ids, so the pattern must stay the same.
    juce::String BuiltInPlugin::band (int number, const juce::String& name)
    {
        return "b" + juce::String (number) + name;
    }
}
