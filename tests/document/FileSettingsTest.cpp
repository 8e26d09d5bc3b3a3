/*
 * Checks that new settings describe a 24-bit WAV file without metadata, extra chunks or a movie,
 * and that a copy can be changed without touching its source.
 */
#include "document/FileSettings.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    TEST (FileSettings, NewValueSavesAs24BitWav)
    {
        const FileSettings settings;
        EXPECT_EQ (settings.format, "WAV file");
        EXPECT_EQ (settings.bitDepth, 24);
        EXPECT_EQ (settings.quality, -1);
        EXPECT_EQ (settings.metadata.size(), 0);
        EXPECT_TRUE (settings.otherChunks.empty());
        EXPECT_TRUE (settings.otherChunksFormat.isEmpty());
        EXPECT_EQ (settings.movieFile, juce::File());
        EXPECT_EQ (settings.movieLength, 0);
        EXPECT_TRUE (settings.movieTracks.empty());
        EXPECT_FALSE (settings.fullMix);
    }

    TEST (FileSettings, CopiesAreIndependentAndKeysIgnoreCase)
    {
        FileSettings source;
        source.metadata.set ("Artist", "A");
        source.otherChunks.push_back ({ "junk", juce::MemoryBlock ("abcd", 4) });
        source.movieTracks[0] = { "en", true, 1 };

        auto copy = source;
        // The key differs from the stored one just in case, so this must overwrite the single
        // entry instead of adding a second.
        copy.metadata.set ("ARTIST", "B");
        // This writes into the block's bytes in place, which would show in the source if the
        // copies shared memory.
        copy.otherChunks[0].data[0] = 'z';
        copy.movieTracks[0].language = "de";

        EXPECT_EQ (copy.metadata.size(), 1);
        EXPECT_EQ (copy.metadata["artist"], "B");
        EXPECT_EQ (source.metadata["artist"], "A");
        EXPECT_EQ (source.otherChunks[0].data, juce::MemoryBlock ("abcd", 4));
        EXPECT_EQ (source.movieTracks[0].language, "en");
    }
}
}
