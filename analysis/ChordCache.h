#pragma once

#include "document/Annotations.h"

#include <optional>

namespace varn
{
    /** The chords and keys found for an audio file, one JSON file per key in "Chords" of the
        program's data folder, restored when the same audio opens again. The key is the
        transcript cache's; an empty key caches nothing. The 300 most recently used entries
        are kept. Failures are silent. Any thread.
    */
    struct ChordCache
    {
        struct Entry
        {
            std::vector<Annotation> chords;
            std::vector<Annotation> keys;
        };

        static juce::File getDirectory();

        /** The entry for this rate and length; none when missing or when any item does not fit. */
        static std::optional<Entry> load (const juce::String& key, double sampleRate, juce::int64 length);
        static bool save (const juce::String& key, const Entry& entry, double sampleRate, juce::int64 length);
        static void prune (int keep);

        ChordCache() = delete;
    };
}
