#include <gtest/gtest.h>

#include "AudioFileTestSupport.h"
#include "TestSupport.h"
#include "TestPaths.h"

#include <sys/stat.h>

using namespace varn;

namespace
{
    constexpr int frames = 100000;

    // What tells a newly saved file from the one before (inode numbers get reused).
    std::pair<ino_t, juce::int64> identityOf (const juce::File& file)
    {
        struct stat info {};

        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return {};

        return { info.st_ino, (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec };
    }

    // The version a complete file holds, or -1 when it is not one whole version.
    int versionOf (const juce::File& file)
    {
        const auto audio = test::readFile (file);

        if (audio.getNumChannels() != 2 || audio.getNumSamples() != frames)
            return -1;

        const float value = audio.getSample (0, 0);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                if (audio.getSample (c, i) != value)
                    return -1;

        return juce::roundToInt (value * 1024.0f) - 1;
    }
}

TEST (SaveReliability, KillingTheSaverLeavesTheOldOrTheNewFileWhole)
{
    test::TempFolder temp;
    const auto target = temp.file ("killed.wav");
    juce::AudioBuffer<float> original (2, frames);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (original.getWritePointer (c), 1.0f / 1024.0f, frames);

    ASSERT_TRUE (test::writeFile (target, original, 48000.0, 24));

    AudioFileIO io;
    ScratchSpace scratch (temp.file ("scratch"));
    juce::String error;
    auto reader = io.open (target, scratch, {}, error);
    ASSERT_NE (reader, nullptr) << error;

    juce::Random random (42);
    int lastVersion = 0, changes = 0;

    for (int round = 0; round < 10; ++round)
    {
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { test::audioSaveChildProgram(), target.getFullPathName(), juce::String (frames),
                                                      juce::String (round * 50 + 1) }, 0));
        // Once its first save has landed (a new file under the name) it saves without pause;
        // the kill then falls anywhere in a save.
        const auto before = identityOf (target);

        for (int waited = 0; identityOf (target) == before && waited < 20000; waited += 2)
            juce::Thread::sleep (2);

        juce::Thread::sleep (random.nextInt (40));
        ASSERT_TRUE (child.isRunning()) << "the saver stopped on its own";
        child.kill();
        child.waitForProcessToFinish (5000);

        const int version = versionOf (target);
        ASSERT_GE (version, 0) << "round " << round << ": the file at the target is not whole";
        changes += version != lastVersion ? 1 : 0;
        EXPECT_NE (identityOf (target), before) << "round " << round << ": the saver never finished a save";
        lastVersion = version;

        // The document opened before any of this still reads its audio.
        EXPECT_TRUE (test::sameAudio (test::readState (*reader->getState()), original)) << "round " << round;
    }

    EXPECT_EQ (changes, 10);

    // A kill can leave the saver's hidden sibling, which no save holds any more: the next open
    // of a file of the folder clears it at once.
    const auto leftOver = AudioFileIO::getSavingFile (target);
    if (! leftOver.existsAsFile())
    {
        ASSERT_TRUE (leftOver.create());
    }
    EXPECT_NE (io.open (target, scratch, {}, error), nullptr) << error;
    EXPECT_FALSE (leftOver.exists());
}
