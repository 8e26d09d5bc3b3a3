#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace varn
{
    /** The known plug-ins as the settings keep them: the class library's KNOWNPLUGINS element
        of PLUGIN and BLACKLISTED entries. Its own reader builds an element tree, then adds
        each entry after a search of every entry before it and at the list's front, so 20,000
        entries held the start for minutes; this one reads the text in one pass and hands the
        list its entries at once. */
    struct KnownPlugins
    {
        /** What a stored list holds, in its order. */
        struct Entries
        {
            juce::Array<juce::PluginDescription> types;
            juce::StringArray failed;
        };

        /** The entries and failed files of `stored`, in their order (anything but a
            KNOWNPLUGINS element holds none). An entry that repeats an earlier one (the same
            file and ids) replaces it in its place, as the class library's list does; a failed
            file is kept once. `stored` is text the settings file's reader accepted: text that
            is not well-formed gives the entries before the fault. Any thread. */
        static Entries read (const juce::String& stored);

        /** Replaces the list's entries and failed files with these; its listeners hear one
            change. Before any scan runs on the list. */
        static void restore (juce::KnownPluginList& list, Entries entries);

        /** restore (list, read (stored)). */
        static void restore (juce::KnownPluginList& list, const juce::String& stored);

        KnownPlugins() = delete;
    };
}
