#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace varn
{
    /** Sorts plug-ins into the categories of the menus, and tells two formats of one plug-in
        from two different plug-ins.

        Plug-ins report categories poorly and unevenly, so a category comes from the first of
        four sources that knows one: a table of known products, the format's own category, the
        same plug-in's category in another format, and words in its name. Pure functions of
        their arguments, callable from any thread. */
    class PluginCatalog
    {
    public:
        enum class Category
        {
            eqFilter, dynamics, reverb, delay, modulation, distortion,
            pitchTime, restoration, vocal, metering, utility, other
        };

        /** The display name, untranslated ("Other" for any value past utility). */
        static juce::String getName (Category category);

        /** The first "|"-separated part of a format category that names one. */
        static Category fromFormatCategory (const juce::String& formatCategory);
        /** The category of a known product the name contains. */
        static Category fromProduct (const juce::String& name);
        /** The category that words and fragments of the name suggest. */
        static Category fromName (const juce::String& name);
        /** The category to show, given every known description (for the same plug-in's other
            formats). */
        static Category getCategory (const juce::PluginDescription& description, const juce::Array<juce::PluginDescription>& all);

        /** The manufacturer's first word, lower case, letters and digits only. */
        static juce::String getMakerKey (const juce::PluginDescription& description);
        /** The name in lower-case letters and digits, without the maker key in front. */
        static juce::String getBareName (const juce::PluginDescription& description);

        //==============================================================================
        /** The plug-ins chosen lately, as identifier strings, newest first; at most 4. Stored
            as the identifiers joined by newlines. */
        struct RecentPlugins
        {
            static constexpr int maxSize = 4;

            void add (const juce::String& identifier);
            static RecentPlugins fromString (const juce::String& text);
            juce::String toString() const { return identifiers.joinIntoString ("\n"); }

            juce::StringArray identifiers;
        };

        PluginCatalog() = delete;
    };
}
