// The registry of the built-in effects: which there are, how each is made and described, and
// how plug-in hosting learns of them. The base class itself is in BuiltInPlugin.cpp.
#include "effects/builtins/BuiltInPlugin.h"

#include "effects/builtins/BrimtonePlugin.h"
#include "effects/builtins/ClickAndCracklePlugin.h"
#include "effects/builtins/DereverbPlugin.h"
#include "effects/builtins/HumAndRumblePlugin.h"
#include "effects/builtins/KelvanePlugin.h"
#include "effects/builtins/NoiseReductionPlugin.h"
#include "effects/ports/MdaPlugin.h"
#include "plugins/BuiltInEffects.h"

namespace varn
{
    namespace
    {
        // One row per effect. The identifier has to match the string the effect's constructor
        // hands to BuiltInPlugin, because getName returns that string and create looks up this
        // one. The maker is a plain function pointer, so a lambda used in a row can't capture
        // anything.
        struct OwnEffect
        {
            const char* identifier;
            std::unique_ptr<BuiltInPlugin> (*make)();
        };

        // Fits effects with a default constructor; the two Kelvane rows use lambdas because their
        // constructor takes a band count.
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
    }

    // Keyed by the name as the caller spelled it, so "de-reverb" and "De-Reverb" get an entry
    // each. Touch the map only with descriptionLock held.
    std::map<juce::String, juce::PluginDescription> BuiltInPlugin::descriptionCache;
    std::mutex BuiltInPlugin::descriptionLock;

    //==============================================================================
    const juce::StringArray& BuiltInPlugin::getIdentifiers()
    {
        // Built on the first call, which the language makes safe across threads, and never changed
        // afterwards, so callers may keep the reference.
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

    juce::String BuiltInPlugin::getIdentifier (const juce::String& name)
    {
        // Returns the list's spelling instead of the caller's, which lets create compare exactly
        // afterwards.
        for (const auto& identifier : getIdentifiers())
            if (identifier.equalsIgnoreCase (name))
                return identifier;

        // The names the dereverb went by before.
        if (name.equalsIgnoreCase ("De-reverb Speech") || name.equalsIgnoreCase ("De-reverb"))
            return "De-Reverb";

        return {};
    }

    std::unique_ptr<BuiltInPlugin> BuiltInPlugin::create (const juce::String& name)
    {
        const auto identifier = getIdentifier (name);

        for (const auto& effect : ownEffects)
            if (identifier == effect.identifier)
                return effect.make();

        // Reached for the mda names, and also with an empty identifier when the name was unknown.
        return MdaPlugin::create (identifier);
    }

    juce::PluginDescription BuiltInPlugin::describe (const juce::String& name)
    {
        // Held while the effect is created too, so two threads asking for the same new name make
        // it once. The mutex isn't recursive: an effect's constructor or fillInPluginDescription
        // must not call describe.
        const std::lock_guard<std::mutex> lock (descriptionLock);

        if (auto found = descriptionCache.find (name); found != descriptionCache.end())
            return found->second;

        juce::PluginDescription description;
        // The effect lives just long enough to fill in the description; with a null result the
        // description stays default-constructed.
        if (auto effect = create (name))
            effect->fillInPluginDescription (description);

        descriptionCache[name] = description;
        return description;
    }

    void BuiltInPlugin::installInPluginHosting()
    {
        BuiltInEffects::install ({ &getIdentifiers, &describe,
                                   [] (const juce::String& name) -> std::unique_ptr<juce::AudioPluginInstance>
                                   { return create (name); },
                                   [] (const juce::AudioPluginInstance& plugin)
                                   {
                                       // Lists the level parameters, input before output. An id
                                       // counts only if it is set and the tree really has that
                                       // parameter; a plug-in that isn't built in yields an empty
                                       // list.
                                       juce::StringArray ids;
                                       if (auto* effect = dynamic_cast<const BuiltInPlugin*> (&plugin))
                                           for (const auto& id : { effect->inputLevelId, effect->outputLevelId })
                                               if (id.isNotEmpty() && effect->parameters.getParameter (id) != nullptr)
                                                   ids.add (id);
                                       return ids;
                                   } });
    }
}
