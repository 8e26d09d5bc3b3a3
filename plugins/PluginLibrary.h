#pragma once

#include "plugins/PluginCatalog.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace varn
{
    /** The known plug-ins as the user thinks of them: one entry per plug-in across its formats
        and its mono and stereo versions, the built-in effects first, the rest sorted; a search
        by typed words; and the choice of which description to load.

        The known list holds one description per format and channel version (a compressor as
        a VST3 and an LV2, each mono and stereo, is four); maker and bare name fold them. Pure
        functions, callable from any thread. */
    class PluginLibrary
    {
    public:
        struct Entry
        {
            /** Identity across formats and channel versions (`getKey` of its first description). */
            juce::String key;
            /** The first description's name without its channel-version suffix. */
            juce::String name;
            juce::String maker;
            PluginCatalog::Category category = PluginCatalog::Category::other;
            bool builtIn = false;
            /** Every format and channel version, in the order met; never empty. */
            std::vector<juce::PluginDescription> descriptions;

            bool hasIdentifier (const juce::String& identifier) const;
            /** The distinct formats in order, "AU" for Audio Units, joined by ", ". */
            juce::String describeFormats() const;
            /** The description to load: the preferred format first, then the channel version
                that fits `channels` (a mono one for 1, else a stereo one). */
            const juce::PluginDescription& choose (const juce::String& preferredFormat, int channels) const;
        };

        /** The name without a mono or stereo suffix; `value` is 1 for a mono (or mono-in,
            stereo-out) version, 2 for a stereo one, 0 for neither. */
        static juce::String splitChannelVersion (const juce::String& name, int& value);
        /** The manufacturer in lower-case letters and digits, without a company suffix
            ("Waves Inc." and "Waves" are both "waves"). */
        static juce::String getMakerKey (const juce::String& manufacturer);
        static juce::String getFormatShortName (const juce::String& formatName);
        /** Two descriptions with one key are the same plug-in. */
        static juce::String getKey (const juce::PluginDescription& description);

        /** The library of the known list's types and the built-in effects' descriptions (in
            their menu order). Instruments are left out. */
        static std::vector<Entry> build (const juce::Array<juce::PluginDescription>& known,
                                         const juce::Array<juce::PluginDescription>& builtIns);

        /** The entries whose name, maker or category hold every typed word, best first. */
        static std::vector<const Entry*> search (const std::vector<Entry>& entries, const juce::String& query);

        PluginLibrary() = delete;
    };
}
