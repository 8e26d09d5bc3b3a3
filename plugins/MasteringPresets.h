#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace varn
{
    /** Reads the presets of an installed mastering suite (names, categories, descriptions and
        module chains) and writes them as one text for a language model, so the assistant can
        say which preset to choose in the suite's own browser. Read only: nothing here loads a
        plug-in or applies a preset. Nothing reports an error; what cannot be read is empty.
        Pure functions of their arguments and the file system, for any thread. */
    class MasteringPresets
    {
    public:
        struct Suite
        {
            juce::String name;      // the plug-in name that identified it
            int version = 0;        // major version; 0 when none was found
            juce::File folder;      // the folder of its preset files, or the empty file
        };

        struct Preset
        {
            juce::String category;  // folders below the preset root joined by " > "
            juce::String name;
            juce::String description;
            juce::StringArray modules;
        };

        /** The major version a plug-in or folder name shows ("iZotope Ozone 11 Advanced": 11);
            0 when it names no suite. */
        static int getOzoneVersion (const juce::String& name);

        /** The newest suite among the names, with the folder of its presets under the roots. */
        static Suite find (const juce::StringArray& names, const juce::Array<juce::File>& roots);

        static juce::Array<juce::File> getDefaultRoots();

        /** The module names of a preset document's chain; empty when it has none or it is damaged. */
        static juce::StringArray readModules (const juce::XmlElement& root);

        /** Every readable preset of the suite, by category, then name. */
        static std::vector<Preset> read (const Suite& suite);

        static juce::String describe (const Suite& suite, const std::vector<Preset>& presets);
    };
}
