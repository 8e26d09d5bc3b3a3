#pragma once

#include "document/Annotations.h"

#include <optional>

namespace varn
{
    /** Finished transcripts on disk, one JSON file per audio file in "Transcripts" of the
        program's data folder, so that reopening a file shows its words without running the
        speech model again. Entries are keyed by the file's path, size and modification time
        and accepted only for audio of the same rate and length; the 300 most recently used
        are kept. Every failure is silent: a bad entry loads as none. Any thread.
    */
    struct TranscriptCache
    {
        static juce::File getDirectory();

        /** 32 hexadecimal digits from the file's path, size and time; empty for a missing file.
            The chord cache uses the same key. */
        static juce::String getKey (const juce::File& audioFile);

        /** The cached words; none without an entry, for another rate or length, or when any
            word does not fit the length. A hit counts as recently used. */
        static std::optional<std::vector<Annotation>> load (const juce::String& key, double sampleRate,
                                                             juce::int64 length);

        static bool save (const juce::String& key, const std::vector<Annotation>& words, double sampleRate,
                          juce::int64 length, const juce::String& modelTitle);

        /** Rewrites the words of an entry that loads for this rate and length, keeping its model. */
        static bool replaceWords (const juce::String& key, const std::vector<Annotation>& words, double sampleRate,
                                  juce::int64 length);

        /** Deletes all but the keep most recently used entries. */
        static void prune (int keep);

        TranscriptCache() = delete;
    };
}
