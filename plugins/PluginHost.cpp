/*
 * Answers requests for plug-in instances from the built-in effects alone, reporting failure as a
 * null pointer with a translated message. Copying goes back through `create` by name.
 */
#include "plugins/PluginHost.h"

#include "document/Localization.h"
#include "plugins/BuiltInEffects.h"

namespace varn
{
    juce::StringArray PluginHost::getNames() const
    {
        return BuiltInEffects::getIdentifiers();
    }

    std::unique_ptr<juce::AudioPluginInstance> PluginHost::create (const juce::String& name, double sampleRate,
                                                                   juce::String& error) const
    {
        if (auto plugin = BuiltInEffects::create (name))
        {
            // Only records the rate and block size; the caller still has to prepare the instance
            // before processing.
            plugin->setRateAndBufferSizeDetails (sampleRate, 4096);
            return plugin;
        }
        error = tr ("There's no plug-in called {0}. The plug-ins are {1}.", name.quoted(), getNames().joinIntoString (", "));
        return nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> PluginHost::createCopy (const juce::AudioPluginInstance& plugin, double sampleRate,
                                                                       juce::String& error) const
    {
        // `create` is virtual, so a derived host's version runs here. `error` is written only on
        // failure.
        if (BuiltInEffects::isBuiltIn (plugin))
            return create (plugin.getPluginDescription().name, sampleRate, error);
        error = tr ("{0} can't be copied here.", plugin.getName().quoted());
        return nullptr;
    }

    const PluginHost* PluginHost::builtInOnly()
    {
        // Built on the first call, which C++ makes thread-safe for a local static; callers must
        // not delete it.
        static const PluginHost host;
        return &host;
    }
}
