/*
 * Checks the notes that tell the next start which song and plug-in were being worked on when the
 * program died. begin() writes a note, setPlugin() adds to it and end() removes it. A new guard on
 * the same folder reads what was left, and take() hands each note out once.
 */
#include "plugins/PluginRestoreGuard.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn::test
{
    using Stage = PluginRestoreGuard::Stage;

    TEST (PluginRestoreGuard, NotesFollowTheStepsAndOutliveACrashOnce)
    {
        TempFolder temp;
        const auto folder = temp.file ("Opening Inserts");
        // The two paths differ only in the case of one letter, yet must get separate notes.
        const juce::File song ("/projects/Song.varn"), other ("/projects/song.varn");

        {
            PluginRestoreGuard guard (folder);
            guard.begin (song, Stage::loading);
            EXPECT_TRUE (guard.isActive (song));
            EXPECT_FALSE (guard.isActive (other));
            guard.setPlugin (song, "TestGain, Insert 3");
            guard.setPlugin (other, "ignored: no note");
            EXPECT_FALSE (guard.getNote (other).exists());

            const auto note = guard.getNote (song);
            EXPECT_EQ (note.getParentDirectory(), folder);
            EXPECT_NE (note, guard.getNote (other));
            // Song, stage and plug-in are separated by tabs, so the comma in the plug-in text does
            // no harm.
            EXPECT_EQ (note.loadFileAsString(), song.getFullPathName() + "\tloading\tTestGain, Insert 3");

            guard.begin (other, Stage::playing);
            guard.end (other);
            EXPECT_FALSE (guard.getNote (other).exists());
            // The program dies here: the note of Song stays on disk.
        }

        // Damaged notes are deleted and ignored; a well-formed one is read, deleted, and taken once.
        folder.getChildFile ("0000000000000001.txt").replaceWithText ("no tab here");
        folder.getChildFile ("0000000000000002.txt").replaceWithText ("\tplaying\tX");
        // Two fields are enough: without a plug-in the note still counts, and its plug-in text
        // reads as empty.
        folder.getChildFile ("0000000000000003.txt").replaceWithText ("/projects/Other.varn\tplaying");

        PluginRestoreGuard next (folder);
        // The notes are gone before anything is taken. The guard answers take() from memory, and
        // the same crash is not reported at another start.
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*.txt").isEmpty());
        const auto left = next.take (song);
        ASSERT_TRUE (left.has_value());
        EXPECT_EQ (left->stage, Stage::loading);
        EXPECT_EQ (left->plugin, "TestGain, Insert 3");
        EXPECT_FALSE (next.take (song).has_value());
        EXPECT_FALSE (next.take (other).has_value());

        const auto playing = next.take (juce::File ("/projects/Other.varn"));
        ASSERT_TRUE (playing.has_value());
        EXPECT_EQ (playing->stage, Stage::playing);
        EXPECT_TRUE (playing->plugin.isEmpty());
    }
}
