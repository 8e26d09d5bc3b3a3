#include <gtest/gtest.h>

#include "TestSupport.h"
#include "document/FileWorkspace.h"
#include "document/PeakBuilder.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace varn;

namespace
{
    juce::File writeWav (const juce::File& file, float value, int frames)
    {
        juce::AudioBuffer<float> audio (1, frames);
        audio.clear();
        audio.setSample (0, frames / 2, value);
        audio.setSample (0, 0, -1.0f);
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto out = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.release(), 48000.0, 1, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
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
        builder.schedule (workspace);
        ASSERT_TRUE (builder.waitUntilIdle (5000));
        EXPECT_TRUE (workspace->getPeaks().isComplete());
        EXPECT_EQ (workspace->getPeaks().getBlockCount(), 4);
    }

    ASSERT_TRUE (cache.getCacheFileFor (file).existsAsFile());

    // Same size and time, other samples: a hit shows the cached values, not the file's.
    const auto time = file.getLastModificationTime();
    writeWav (file, 0.25f, 1000);
    file.setLastModificationTime (time);

    auto again = openWav (file);
    ASSERT_TRUE (cache.load (*again));
    const auto range = again->getPeaks().getRange (0, 0, 4);
    EXPECT_EQ (range.min, -1.0f);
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
    ASSERT_TRUE (workspace->buildPeaks ({}));
    cache.save (*workspace);
    EXPECT_FALSE (cache.load (*workspace));
    EXPECT_TRUE (temp.file ("cache").findChildFiles (juce::File::findFiles, false).isEmpty());
}

TEST (PeakCache, PruneKeepsTheMostRecentlyUsedWithinTheLimit)
{
    test::TempFolder temp;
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
        file.setLastAccessTime (now - juce::RelativeTime::seconds (f.ageSeconds));
    }

    cache.prune();

    for (const auto& f : files)
        EXPECT_EQ (cache.getFolder().getChildFile (f.name).existsAsFile(), f.kept) << f.name;
}

TEST (PeakCache, DefaultFolderFollowsTheCacheHome)
{
    EXPECT_TRUE (PeakCache::getDefaultDirectory().getFullPathName().endsWith ("Varn/Overviews"));
}
