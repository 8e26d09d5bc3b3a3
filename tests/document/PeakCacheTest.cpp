/*
 * Exercises the on-disk cache of audio peaks with small files in a temporary folder. A builder
 * fills the cache in the background while computing a workspace's peaks, and a new workspace on
 * the same file then loads them. The tests tell hits from misses by changing what the cache can
 * observe: the source's modification time, the order of last use, or the bytes of the cache file
 * itself. A builder must have gone idle before its cache file is read.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "document/FileWorkspace.h"
#include "document/PeakBuilder.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace varn;

namespace
{
    // Writes silence with two marks: -1 at frame 0 and the given value in the middle, so the
    // peaks' minimum and maximum are known beforehand.
    juce::File writeWav (const juce::File& file, float value, int frames)
    {
        juce::AudioBuffer<float> audio (1, frames);
        audio.clear();
        audio.setSample (0, frames / 2, value);
        audio.setSample (0, 0, -1.0f);
        // FileOutputStream appends to an existing file, so a rewrite has to delete the old one
        // first.
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto out = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.release(), 48000.0, 1, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
        // The writer is destroyed on return, which completes the WAV file before the caller opens
        // it.
        return file;
    }

    std::shared_ptr<FileWorkspace> openWav (const juce::File& file)
    {
        juce::AudioFormatManager manager;
        manager.registerBasicFormats();
        return FileWorkspace::open (file, manager);
    }
}

TEST (PeakCache, SecondOpenLoadsTheCacheWithoutReadingTheAudio)
{
    test::TempFolder temp;
    PeakCache cache (temp.file ("cache"), 1 << 30);
    const auto file = writeWav (temp.file ("a.wav"), 0.5f, 1000);

    {
        PeakBuilder builder (&cache);
        auto workspace = openWav (file);
        builder.schedule (workspace);
        // A repeated request for the same workspace must still end with an idle builder and
        // complete peaks.
        builder.schedule (workspace);
        ASSERT_TRUE (builder.waitUntilIdle (5000));
        EXPECT_TRUE (workspace->getPeaks().isComplete());
        EXPECT_EQ (workspace->getPeaks().getBlockCount(), 4);
    }

    ASSERT_TRUE (cache.getCacheFileFor (file).existsAsFile());

    // Same size and time, other samples: a hit shows the cached values, not the file's.
    const auto time = file.getLastModificationTime();
    // The middle sample drops from 0.5 to 0.25 while length and format stay the same, so only the
    // restored time below keeps the cache entry valid.
    writeWav (file, 0.25f, 1000);
    file.setLastModificationTime (time);

    auto again = openWav (file);
    ASSERT_TRUE (cache.load (*again));
    const auto range = again->getPeaks().getRange (0, 0, 4);
    EXPECT_EQ (range.min, -1.0f);
    // Peaks come back in 16-bit steps: 0.5 * 32767 = 16383.5 becomes 16384. Had the new audio been
    // read, the maximum would be near 0.25.
    EXPECT_EQ (range.max, 16384.0f / 32767.0f);

    // Another modification time is a miss.
    file.setLastModificationTime (time + juce::RelativeTime::seconds (2));
    EXPECT_FALSE (cache.load (*openWav (file)));
}

TEST (PeakCache, MemoryWorkspacesHaveNoCacheFile)
{
    test::TempFolder temp;
    PeakCache cache (temp.file ("cache"), 1 << 30);
    juce::AudioBuffer<float> audio (1, 300);
    audio.clear();
    auto workspace = std::make_shared<const MemoryWorkspace> (audio, 48000.0);
    // The peaks are built first, so the missing cache file can't be put down to a workspace with
    // nothing to save.
    ASSERT_TRUE (workspace->buildPeaks ({}));
    cache.save (*workspace);
    EXPECT_FALSE (cache.load (*workspace));
    EXPECT_TRUE (temp.file ("cache").findChildFiles (juce::File::findFiles, false).isEmpty());
}

TEST (PeakCache, PruneKeepsTheMostRecentlyUsedWithinTheLimit)
{
    test::TempFolder temp;
    // Under the limit of 2000 bytes, a and b add up to 1900 and stay. Adding c would give 2200, so
    // it goes. d goes too although its 10 bytes would still fit: nothing older than the first file
    // past the limit is kept.
    PeakCache cache (temp.file ("cache"), 2000);
    const auto now = juce::Time::getCurrentTime();
    const struct { const char* name; int bytes; int ageSeconds; bool kept; } files[] = {
        { "a.vnov", 1500, 1, true }, { "b.vnov", 400, 2, true }, { "c.vnov", 300, 3, false }, { "d.vnov", 10, 4, false },
    };

    for (const auto& f : files)
    {
        const auto file = cache.getFolder().getChildFile (f.name);
        juce::MemoryBlock block ((size_t) f.bytes, true);
        file.replaceWithData (block.getData(), block.getSize());
        // Set after the data is written, because writing the file would renew its times and lose
        // the order under test.
        file.setLastAccessTime (now - juce::RelativeTime::seconds (f.ageSeconds));
    }

    cache.prune();

    for (const auto& f : files)
        EXPECT_EQ (cache.getFolder().getChildFile (f.name).existsAsFile(), f.kept) << f.name;
}

TEST (PeakCache, DefaultFolderFollowsTheCacheHome)
{
    // Only the end of the path is compared, as its start depends on the user and environment
    // running the test.
    EXPECT_TRUE (PeakCache::getDefaultDirectory().getFullPathName().endsWith ("Varn/Overviews"));
}

TEST (PeakCache, ADamagedSourcePathIsAMissAtOnce)
{
    test::TempFolder temp;
    PeakCache cache (temp.file ("cache"), 1 << 30);
    const auto file = writeWav (temp.file ("a.wav"), 0.5f, 1000);

    {
        PeakBuilder builder (&cache);
        auto workspace = openWav (file);
        builder.schedule (workspace);
        ASSERT_TRUE (builder.waitUntilIdle (5000));
    }

    const auto cacheFile = cache.getCacheFileFor (file);
    juce::MemoryBlock good;
    ASSERT_TRUE (cacheFile.loadFileAsData (good));

    // Magic and version, then the path's UTF-8 bytes and a zero.
    constexpr size_t pathAt = 8;
    const auto pathBytes = file.getFullPathName().getNumBytesAsUTF8();
    // Also keeps the unsigned size arithmetic in withPath from wrapping below zero.
    ASSERT_GT (good.getSize(), pathAt + pathBytes);

    // Puts other path bytes behind the intact first 8 bytes. With keepRest, everything after the
    // original path and its zero follows unchanged.
    const auto withPath = [&] (const juce::MemoryBlock& path, bool keepRest)
    {
        juce::MemoryBlock damaged (good.getData(), pathAt);
        damaged.append (path.getData(), path.getSize());

        if (keepRest)
            damaged.append (static_cast<const char*> (good.getData()) + pathAt + pathBytes + 1,
                            good.getSize() - pathAt - pathBytes - 1);
        return damaged;
    };

    // As long as the real path with its zero, so the data behind it stays at its offset and only
    // the text is wrong. In UTF-8, 0xf0 must be followed by continuation bytes, which another 0xf0
    // is not.
    juce::MemoryBlock notUtf8 (pathBytes + 1, true);
    notUtf8.fillWith (0xf0);
    notUtf8[pathBytes] = 0;

    juce::MemoryBlock cut (good.getData(), pathAt + pathBytes / 2);

    // Megabytes without the zero that ends the path.
    juce::MemoryBlock endless (8 << 20);
    endless.fillWith ((juce::uint8) 'x');

    // The endless path drops the rest of the file, since a zero byte in there would end the path
    // after all.
    const struct { const char* name; juce::MemoryBlock bytes; } cases[] = {
        { "path bytes that are no UTF-8", withPath (notUtf8, true) },
        { "file cut inside the path", cut },
        { "path without its end", withPath (endless, false) },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (cacheFile.replaceWithData (c.bytes.getData(), c.bytes.getSize())) << c.name;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (cache.load (*openWav (file))) << c.name;
        // The time limit catches a load whose work on a bad path grows out of proportion to the
        // file's size.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0) << c.name;
    }

    // With the good bytes back the same file hits again, so the misses came from the damage alone.
    ASSERT_TRUE (cacheFile.replaceWithData (good.getData(), good.getSize()));
    EXPECT_TRUE (cache.load (*openWav (file)));
}
