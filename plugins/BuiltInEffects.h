#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace varn
{
    /** The built-in effects as plug-in hosting sees them.

        Hosting does not depend on the effects library: the program installs the effects'
        catalogue once at start-up, before any plug-in is created, for example
            BuiltInEffects::install ({ &BuiltInPlugin::getIdentifiers, &BuiltInPlugin::describe,
                                       &BuiltInPlugin::create, levelIds });
        and tests install what they need. Until then there are no built-in effects: no
        identifiers, empty descriptions, null instances. Every function may be called on any
        thread; a built-in effect may be set up on any thread, unlike a hosted plug-in. */
    class BuiltInEffects
    {
    public:
        /** What the effects library provides; any member may be empty. */
        struct Catalogue
        {
            /** Every identifier, in menu order. */
            std::function<const juce::StringArray&()> getIdentifiers;
            /** The description of one identifier (format name "Varn"), or an empty one. */
            std::function<juce::PluginDescription (const juce::String& identifier)> describe;
            /** A new instance, or null for an unknown identifier. */
            std::function<std::unique_ptr<juce::AudioPluginInstance> (const juce::String& identifier)> create;
            /** The ids of an instance's input and output level parameters, none for a plug-in
                without them (and for any other plug-in). */
            std::function<juce::StringArray (const juce::AudioPluginInstance& plugin)> getLevelIds;
        };

        /** The format name of every built-in effect's description. */
        static constexpr const char* formatName = "Varn";

        /** Replaces the catalogue (an empty one removes the effects again). */
        static void install (Catalogue catalogue);

        static juce::StringArray getIdentifiers();
        static juce::PluginDescription describe (const juce::String& identifier);
        static std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& identifier);
        static juce::StringArray getLevelIds (const juce::AudioPluginInstance& plugin);

        /** True for an instance of a built-in effect: its description names the format "Varn". */
        static bool isBuiltIn (const juce::AudioPluginInstance& plugin);
    };
}
