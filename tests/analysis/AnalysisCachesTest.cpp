/*
 * Checks that cached words, chords and keys come back just for the key, sample rate and length
 * they were saved with, that an entry breaking a rule is refused whole, and that old entries go by
 * last use. A CacheFolder opens each test and sends the program's data to a temporary folder, so
 * it has to exist before a cache is asked for its directory. Most steps save an entry and load it
 * again with one thing changed. Where saving can't produce the state needed, a test writes the
 * JSON itself or sets a file's modification time.
 */
#include "analysis/ChordCache.h"
#include "analysis/TranscriptCache.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** Points the program's data folder into a temporary folder. */
        struct CacheFolder
        {
            // The setting below is built from this folder's path, so the folder has to come first.
            test::TempFolder folder;
            test::ScopedEnvironment environment { "VARN_AI_DIR", folder.file ("AI").getFullPathName().toRawUTF8() };
        };

        // The text comes from the start alone, so the range 20 to 30 gives w20, and two lists made
        // from the same ranges compare equal.
        std::vector<Annotation> words (std::initializer_list<std::pair<int, int>> ranges)
        {
            std::vector<Annotation> out;
            for (auto& r : ranges)
                out.push_back ({ { r.first, r.second }, "w" + juce::String (r.first), 0.8f });
            return out;
        }
    }

    TEST (TranscriptCache, KeysByFileAndLoadsOnlyForTheSameAudio)
    {
        CacheFolder cache;
        ASSERT_TRUE (TranscriptCache::getDirectory().isAChildOf (cache.folder.get()));
        const auto audio = cache.folder.file ("a.wav");
        // A file that doesn't exist has no key.
        EXPECT_TRUE (TranscriptCache::getKey (audio).isEmpty());
        ASSERT_TRUE (audio.replaceWithText ("x"));
        const auto key = TranscriptCache::getKey (audio);
        EXPECT_EQ (key.length(), 32);
        EXPECT_TRUE (key.containsOnly ("0123456789abcdef"));

        ASSERT_TRUE (TranscriptCache::save (key, words ({ { 0, 10 }, { 20, 30 } }), 44100.0, 100, "Base (English)"));
        auto loaded = TranscriptCache::load (key, 44100.0, 100);
        ASSERT_TRUE (loaded);
        EXPECT_EQ (*loaded, words ({ { 0, 10 }, { 20, 30 } }));
        EXPECT_FALSE (TranscriptCache::load (key, 48000.0, 100));
        // Both words end by sample 30 and would still fit in 99 samples, so it is the different
        // length that refuses the entry.
        EXPECT_FALSE (TranscriptCache::load (key, 44100.0, 99));

        // Replacing the words takes no model name, so the one given to save has to survive in the
        // file, as the check of its text shows.
        ASSERT_TRUE (TranscriptCache::replaceWords (key, words ({ { 5, 15 } }), 44100.0, 100));
        EXPECT_EQ (*TranscriptCache::load (key, 44100.0, 100), words ({ { 5, 15 } }));
        EXPECT_TRUE (TranscriptCache::getDirectory().getChildFile (key + ".json").loadFileAsString().contains ("Base (English)"));
        // Replacing needs an entry to work on. It fails for an unknown key and doesn't create a
        // file for it.
        EXPECT_FALSE (TranscriptCache::replaceWords ("0123", words ({ { 5, 15 } }), 44100.0, 100));
        EXPECT_FALSE (TranscriptCache::getDirectory().getChildFile ("0123.json").exists());
    }

    TEST (TranscriptCache, OneWordPastTheEndRejectsTheEntry)
    {
        CacheFolder cache;
        // The second word ends one sample past the 100. Saving accepts it and loading refuses, and
        // the good word from 0 to 10 isn't returned either.
        ASSERT_TRUE (TranscriptCache::save ("k", words ({ { 0, 10 }, { 90, 101 } }), 44100.0, 100, "m"));
        EXPECT_FALSE (TranscriptCache::load ("k", 44100.0, 100));
    }

    TEST (ChordCache, RestoresChordsAndKeysJoiningRepeats)
    {
        CacheFolder cache;
        ChordCache::Entry entry;
        entry.chords = { { { 0, 100 }, "C", 1.0f }, { { 100, 200 }, "C", 1.0f }, { { 200, 300 }, "G", 1.0f } };
        entry.keys = { { { 0, 300 }, "C major", 1.0f } };
        ASSERT_TRUE (ChordCache::save ("k", entry, 44100.0, 300));

        auto loaded = ChordCache::load ("k", 44100.0, 300);
        ASSERT_TRUE (loaded);
        // The two C chords meet at sample 100 and come back as one from 0 to 200, which leaves
        // that one and the G.
        ASSERT_EQ (loaded->chords.size(), 2u);
        EXPECT_EQ (loaded->chords[0].range, juce::Range<juce::int64> (0, 200));
        EXPECT_EQ (loaded->keys.size(), 1u);
        EXPECT_FALSE (ChordCache::load ("k", 44100.0, 299));
        EXPECT_FALSE (ChordCache::load ("", 44100.0, 300));

        // A recogniser's answer that runs past the audio is stored clamped to it, so that the
        // entry is found again on the next open.
        entry.chords = { { { 0, 250 }, "C", 1.0f }, { { 250, 320 }, "G", 1.0f }, { { 300, 400 }, "Am", 1.0f } };
        entry.keys = { { { 0, 330 }, "C major", 1.0f } };
        ASSERT_TRUE (ChordCache::save ("past", entry, 44100.0, 300));
        loaded = ChordCache::load ("past", 44100.0, 300);
        ASSERT_TRUE (loaded);
        // With 300 samples, the G from 250 to 320 is cut to 250 to 300. The Am starts at 300, so
        // nothing of it is left and it is dropped. The key is cut from 330 to 300.
        ASSERT_EQ (loaded->chords.size(), 2u);
        EXPECT_EQ (loaded->chords[1].range, juce::Range<juce::int64> (250, 300));
        EXPECT_EQ (loaded->keys[0].range, juce::Range<juce::int64> (0, 300));
    }

    TEST (ChordCache, AFileThatBreaksARuleIsIgnoredWhole)
    {
        CacheFolder cache;
        const auto file = ChordCache::getDirectory().getChildFile ("k.json");
        // No save has run in this test, so the folder isn't there yet.
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // The gap between the two chords is 22150 - 100 = 22050 samples, half a second at 44100,
        // and still they are joined into one from 0 to 22200.
        const juce::String good = R"("chords": [[0, 100, "C"], [22150, 22200, "C"]], "keys": [])";

        struct Case { juce::String text; bool loads; const char* why; };
        // Each refused text breaks one rule, and the load below keeps asking for rate 44100 and
        // length 30000. The first text is the good one, so a refusal can't come from the way the
        // file is written.
        for (const auto& c : { Case { R"({"version": 1, "rate": 44100, "length": 30000, )" + good + "}", true, "keys [] is an empty list" },
                               Case { R"({"version": 2, "rate": 44100, "length": 30000, )" + good + "}", false, "version 2" },
                               Case { R"({"version": 1, "rate": 48000, "length": 30000, )" + good + "}", false, "another rate" },
                               Case { R"({"version": 1, "rate": 44100, "length": 29999, )" + good + "}", false, "a sample shorter" },
                               Case { R"({"version": 1, "rate": 44100, "length": 30000, "chords": [[0, 100]], "keys": []})", false, "two items" },
                               Case { R"({"version": 1, "rate": 44100, "length": 30000, "chords": [[-1, 100, "C"]], "keys": []})", false, "negative start" },
                               Case { R"({"version": 1, "rate": 44100, "length": 30000, "chords": [[100, 100, "C"]], "keys": []})", false, "start = end" },
                               Case { R"({"version": 1, "rate": 44100, "length": 30000, "chords": [[0, 30001, "C"]], "keys": []})", false, "past the end" },
                               Case { R"({"version": 1, "rate": 44100, "length": 30000, "chords": [[0, 100, "C"]]})", false, "no keys" } })
        {
            ASSERT_TRUE (file.replaceWithText (c.text));
            const auto loaded = ChordCache::load ("k", 44100.0, 30000);
            EXPECT_EQ (loaded.has_value(), c.loads) << c.why;
            if (loaded)
            {
                ASSERT_EQ (loaded->chords.size(), 1u) << "two C 0.5 s apart come back as one";
                EXPECT_EQ (loaded->chords[0].range, juce::Range<juce::int64> (0, 22200));
                EXPECT_TRUE (loaded->keys.empty());
            }
        }
    }

    TEST (AnalysisCaches, PruneKeepsTheMostRecentlyUsed)
    {
        CacheFolder cache;
        const auto now = juce::Time::getCurrentTime();
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_TRUE (TranscriptCache::save ("k" + juce::String (i), words ({ { 0, 1 } }), 8000.0, 10, "m"));
            // The modification time stands for the last use. Entries saved in quick succession
            // could share one, so k0 to k3 are set to 100, 99, 98 and 97 seconds ago.
            TranscriptCache::getDirectory().getChildFile ("k" + juce::String (i) + ".json")
                .setLastModificationTime (now - juce::RelativeTime::seconds (100 - i));
        }
        // Loading counts as a use and makes k0 the newest. Of the two that prune keeps, the other
        // is then k3, and k1 has to go.
        ASSERT_TRUE (TranscriptCache::load ("k0", 8000.0, 10));     // the oldest, used again
        TranscriptCache::prune (2);
        EXPECT_TRUE (TranscriptCache::load ("k0", 8000.0, 10));
        EXPECT_TRUE (TranscriptCache::load ("k3", 8000.0, 10));
        EXPECT_FALSE (TranscriptCache::load ("k1", 8000.0, 10));
    }

    TEST (TranscriptCache, TheThreeHundredAndFirstSaveDeletesTheLeastRecentlyUsed)
    {
        CacheFolder cache;
        const auto now = juce::Time::getCurrentTime();
        // The checks below look at the files themselves, because loading an entry would mark it as
        // used.
        const auto entry = [] (int i) { return TranscriptCache::getDirectory().getChildFile ("k" + juce::String (i) + ".json"); };
        for (int i = 0; i < 300; ++i)
        {
            ASSERT_TRUE (TranscriptCache::save ("k" + juce::String (i), words ({ { 0, 1 } }), 8000.0, 10, "m"));
            // The ages run from 1000 seconds for k0 down to 701 for k299, so the order of use is
            // the order of the numbers until k0 is loaded.
            entry (i).setLastModificationTime (now - juce::RelativeTime::seconds (1000 - i));
        }
        ASSERT_TRUE (TranscriptCache::load ("k0", 8000.0, 10));     // the oldest save, used again
        // This makes 301 entries, and saving trims them back to 300 by itself. With k0 just used,
        // k1 is the oldest and the one that goes.
        ASSERT_TRUE (TranscriptCache::save ("k300", words ({ { 0, 1 } }), 8000.0, 10, "m"));
        EXPECT_TRUE (entry (0).existsAsFile());
        EXPECT_FALSE (entry (1).existsAsFile());
        EXPECT_TRUE (entry (2).existsAsFile());
        EXPECT_EQ (TranscriptCache::getDirectory().findChildFiles (juce::File::findFiles, false, "*.json").size(), 300);
    }
}
