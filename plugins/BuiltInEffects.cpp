/*
 * Answers questions about built-in effects by passing them to a catalogue of functions installed
 * at run time. A query that needs the catalogue copies the shared pointer under the lock and calls
 * the function after releasing it, so an install meanwhile neither frees the catalogue in use nor
 * waits for the call to end. With no catalogue, or with that function unset, the result is empty
 * or null.
 */
#include "plugins/BuiltInEffects.h"

#include <mutex>

namespace varn
{
    namespace
    {
        std::mutex catalogueLock;

        // Returns a reference to the shared slot itself, so callers must hold catalogueLock while
        // they use it.
        std::shared_ptr<const BuiltInEffects::Catalogue>& installed()
        {
            static std::shared_ptr<const BuiltInEffects::Catalogue> catalogue;
            return catalogue;
        }

        std::shared_ptr<const BuiltInEffects::Catalogue> current()
        {
            const std::lock_guard<std::mutex> guard (catalogueLock);
            return installed();
        }
    }

    void BuiltInEffects::install (Catalogue catalogue)
    {
        // Built before locking, so the lock covers just the replacement of the pointer.
        auto fresh = std::make_shared<const Catalogue> (std::move (catalogue));
        const std::lock_guard<std::mutex> guard (catalogueLock);
        installed() = std::move (fresh);
    }

    juce::StringArray BuiltInEffects::getIdentifiers()
    {
        const auto catalogue = current();
        return catalogue != nullptr && catalogue->getIdentifiers ? catalogue->getIdentifiers() : juce::StringArray();
    }

    juce::PluginDescription BuiltInEffects::describe (const juce::String& identifier)
    {
        const auto catalogue = current();
        return catalogue != nullptr && catalogue->describe ? catalogue->describe (identifier) : juce::PluginDescription();
    }

    std::unique_ptr<juce::AudioPluginInstance> BuiltInEffects::create (const juce::String& identifier)
    {
        const auto catalogue = current();
        return catalogue != nullptr && catalogue->create ? catalogue->create (identifier) : nullptr;
    }

    juce::StringArray BuiltInEffects::getLevelIds (const juce::AudioPluginInstance& plugin)
    {
        // A plug-in of another format never reaches the catalogue's function.
        if (! isBuiltIn (plugin))
            return {};

        const auto catalogue = current();
        return catalogue != nullptr && catalogue->getLevelIds ? catalogue->getLevelIds (plugin) : juce::StringArray();
    }

    bool BuiltInEffects::isBuiltIn (const juce::AudioPluginInstance& plugin)
    {
        return plugin.getPluginDescription().pluginFormatName == formatName;
    }
}
