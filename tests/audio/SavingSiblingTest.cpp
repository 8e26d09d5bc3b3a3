// A save's hidden sibling is locked while it is written: what a killed save left goes at the
// next look at its folder, and what a save of another running Varn writes stays.
#include "audio/SavingSibling.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** Another process holding the file's lock, as a save of another running Varn holds it. */
        struct OtherHolder
        {
            explicit OtherHolder (const juce::File& file)
            {
                EXPECT_TRUE (child.start (juce::StringArray { "/usr/bin/flock", "--exclusive", "--no-fork", file.getFullPathName(), "sleep", "60" }, 0));
                for (int waited = 0; waited < 5000 && ! isLocked (file); waited += 10)
                    juce::Thread::sleep (10);
            }

            static bool isLocked (const juce::File& file)
            {
                juce::ChildProcess probe;
                return probe.start (juce::StringArray { "/usr/bin/flock", "--nonblock", "--exclusive", file.getFullPathName(), "true" }, 0)
                    && probe.waitForProcessToFinish (5000) && probe.getExitCode() != 0;
            }

            /** As kill -9 ends it: the lock goes with the process, the file stays. */
            void kill() { child.kill(); child.waitForProcessToFinish (5000); }

            juce::ChildProcess child;
        };
    }

    TEST (SavingSibling, OnlyASavesOwnNamesAreSiblings)
    {
        struct Case { const char* name; bool sibling; };
        const Case cases[] = {
            { ".Song.wav.varn-saving", true },  { ".Take.final.varn-saving.m4a", true }, { ".a.varn-saving.mp3", true },
            { "Song.wav.varn-saving", false },  { ".varn-saving", false },  { "..varn-saving", false },
            { ".Song.varn-saving.tar.gz", false }, { ".Song.wav.varn-saving~", false }, { ".Song.varn-saving.", false },
            { ".Song.wav.varn-original-1a2b", false }, { ".Song.wav", false }, { ".Song.varn-saving.m p3", false },
        };
        for (const auto& c : cases)
            EXPECT_EQ (SavingSibling::isSavingName (c.name), c.sibling) << c.name;
    }

    TEST (SavingSibling, ALeftoverGoesAndASiblingAnotherSaveHoldsStays)
    {
        if (! juce::File ("/usr/bin/flock").existsAsFile())
            GTEST_SKIP() << "flock is missing";
        test::TempFolder folder;
        const auto leftover = folder.file (".Song.wav.varn-saving"), encoded = folder.file (".Song.varn-saving.mp3");
        const auto others = { folder.file ("Song.wav"), folder.file (".Song.wav.varn-original-12ab"), folder.file ("x.varn-saving") };
        for (const auto& file : { leftover, encoded })
            ASSERT_TRUE (file.replaceWithText ("half a save"));
        for (const auto& file : others)
            ASSERT_TRUE (file.replaceWithText ("the user's"));

        // A save of this program and one of another running Varn, each writing its sibling.
        const auto mine = folder.file (".Mine.wav.varn-saving"), theirs = folder.file (".Theirs.wav.varn-saving");
        const SavingSibling writing (mine);
        ASSERT_TRUE (writing.isHeld());
        ASSERT_TRUE (theirs.replaceWithText ("being written"));
        OtherHolder other (theirs);
        ASSERT_TRUE (OtherHolder::isLocked (theirs));

        EXPECT_EQ (SavingSibling::removeLeftovers (folder.get()), 2);
        EXPECT_FALSE (leftover.exists());
        EXPECT_FALSE (encoded.exists());
        EXPECT_TRUE (mine.existsAsFile());
        EXPECT_EQ (theirs.loadFileAsString(), "being written");
        for (const auto& file : others)
            EXPECT_TRUE (file.existsAsFile()) << file.getFileName();

        // A save of the same target meanwhile doesn't write over theirs.
        const SavingSibling second (theirs);
        EXPECT_FALSE (second.isHeld());
        EXPECT_TRUE (second.isBusy());

        // Killed, the other save leaves its sibling unheld: it goes at the next look.
        other.kill();
        EXPECT_EQ (SavingSibling::removeLeftovers (folder.get()), 1);
        EXPECT_FALSE (theirs.exists());
        EXPECT_TRUE (mine.existsAsFile());

        // A sibling made anew over a leftover starts empty.
        ASSERT_TRUE (leftover.replaceWithText ("half a save"));
        const SavingSibling again (leftover);
        EXPECT_TRUE (again.isHeld());
        EXPECT_EQ (leftover.getSize(), 0);
    }
}
