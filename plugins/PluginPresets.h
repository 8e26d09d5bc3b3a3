#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace varn
{
    /** Named settings of plug-ins: the user's own, one file per name in a folder per plug-in,
        saved and loaded through the plug-in's state so they work for every format; and the
        built-in presets of the program's own effects, read-only documents embedded in the
        program and applied parameter by parameter.

        Neither touches a built-in effect's input and output levels: loading saved settings puts
        them back afterwards, and built-in presets never set them. A damaged or foreign file is
        never applied. Static functions for the message thread. */
    class PluginPresets
    {
    public:
        /** The plug-in's settings folder ("<name> (<format>)" under the root); not created. */
        static juce::File getFolder (const juce::PluginDescription& description);

        /** Names of the saved settings in natural order, as typed (the file name stands in for a
            file without one). */
        static juce::StringArray getNames (const juce::PluginDescription& description);

        /** Writes the plug-in's current state under the trimmed name, replacing a file of that
            name; on failure fills `error`. */
        static bool save (juce::AudioPluginInstance& plugin, const juce::String& name, juce::String& error);

        /** Applies saved settings when the file belongs to this plug-in (same identifier, or the
            same name in another format); false and unchanged otherwise. */
        static bool load (juce::AudioPluginInstance& plugin, const juce::String& name);

        /** Moves the file to the Trash (deletes it when that fails); false when it is missing. */
        static bool remove (const juce::PluginDescription& description, const juce::String& name);

        /** The built-in presets of one of the program's own effects, in document order. */
        static juce::StringArray getBuiltInNames (const juce::PluginDescription& description);

        /** Sets every parameter but the levels to the preset's value, or to its default where the
            preset names none; false and nothing changed when the preset is unknown or names a
            parameter the plug-in lacks. */
        static bool loadBuiltIn (juce::AudioPluginInstance& plugin, const juce::String& name);

        /** Replaces the root folder while `root` is not the empty file. */
        static void setRootForTesting (const juce::File& root);

        //==============================================================================
        /** Records a built-in effect's level parameters and sets back, when it goes, every one
            whose value has changed meanwhile. Does nothing for other plug-ins. */
        class KeepLevels
        {
        public:
            explicit KeepLevels (juce::AudioPluginInstance& plugin);
            ~KeepLevels();

        private:
            std::vector<std::pair<juce::RangedAudioParameter*, float>> kept;

            JUCE_DECLARE_NON_COPYABLE (KeepLevels)
        };
    };
}
