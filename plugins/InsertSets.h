#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** Named insert sets: a chain's whole setup (every slot's plug-in with its settings and
        bypass, the bypass-all flag) and the placement of its editor windows, one JSON file per
        name, to be loaded into any document later. Static functions for the message thread. */
    class InsertSets
    {
    public:
        /** The sets folder; not created. */
        static juce::File getFolder();

        /** Names of the saved sets in natural order (the file name for a set without one, or
            one that does not parse). */
        static juce::StringArray getNames();

        /** Writes a set under the trimmed name, replacing a file of that name; `windows` is left
            out when void. On failure fills `error`. */
        static bool save (const juce::var& inserts, const juce::String& name, juce::String& error, const juce::var& windows);

        /** The set's "inserts" array, or void. */
        static juce::var load (const juce::String& name);
        /** The set's "windows" value, or void. */
        static juce::var loadWindows (const juce::String& name);

        /** Moves the file to the Trash (deletes it when that fails); false when it is missing. */
        static bool remove (const juce::String& name);

        /** Replaces the folder while `folder` is not the empty file. */
        static void setRootForTesting (const juce::File& folder);

        /** The file of a name. */
        static juce::File getFile (const juce::String& name);
    };

    /** The insert setups of audio files opened on their own, kept in the data folder under a
        hash of the file's path so they come back when the file is opened again. */
    class KeptInserts
    {
    public:
        /** Keeps a setup for the file; a void setup deletes what was kept. Write errors go
            unreported: the next close writes again. */
        static void keep (const juce::File& audioFile, const juce::var& setup);

        /** The kept setup of exactly this path (letter case included), or void. */
        static juce::var load (const juce::File& audioFile);

        static juce::File getFile (const juce::File& audioFile);

        /** Replaces the "Inserts" folder while `folder` is not the empty file. */
        static void setRootForTesting (const juce::File& folder);
    };
}
