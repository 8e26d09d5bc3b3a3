/*
 * Checks how insert sets are saved by name and how the inserts of an audio file are kept by its
 * path, both as JSON files. The fixture points the two stores at a temporary folder, and the tests
 * go through the public calls but also look at the files themselves, since their names, key order
 * and line ends are part of what is promised. Sets are loaded just as they were saved;
 * InsertChain::normaliseSetup then brings them to the chain's number of slots.
 */
#include "plugins/InsertSets.h"

#include "plugins/InsertChain.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn::test
{
    namespace
    {
        class InsertSetsTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                // Both roots are shared by the whole process, so they have to be set before a test
                // saves anything.
                InsertSets::setRootForTesting (folder.file ("Insert Sets"));
                KeptInserts::setRootForTesting (folder.file ("Inserts"));
            }
            void TearDown() override
            {
                // The roots would otherwise still point into this test's folder after the fixture
                // and its folder member are destroyed.
                InsertSets::setRootForTesting ({});
                KeptInserts::setRootForTesting ({});
            }

            static juce::var slot (const juce::String& name)
            {
                // The var returned takes a counted reference to the object, so nothing here
                // deletes it.
                auto* object = new juce::DynamicObject();
                object->setProperty ("plugin", "<PLUGIN name=\"" + name + "\"/>");
                object->setProperty ("bypassed", false);
                object->setProperty ("gain", 0.125);
                return object;
            }

            static juce::var chainObject (bool bypassAll)
            {
                // Has no "plugin" key: this is the entry for the chain as a whole, which follows
                // the slots in a setup.
                auto* object = new juce::DynamicObject();
                object->setProperty ("bypassAll", bypassAll);
                return object;
            }

            TempFolder folder;
        };
    }

    TEST_F (InsertSetsTest, ASetsKeysComeInOrderWithCrlfLinesAndNoByteOrderMark)
    {
        // The void entry in the middle is an empty slot. It must survive saving, or "B" would move
        // from slot 2 to slot 1.
        const juce::var inserts (juce::Array<juce::var> { slot ("A"), juce::var(), slot ("B") });
        juce::String error;
        // The spaces round the name are trimmed, both in the file name and in the "name" key.
        ASSERT_TRUE (InsertSets::save (inserts, "  Vocal chain ", error, {})) << error;

        const auto file = folder.file ("Insert Sets").getChildFile ("Vocal chain.varninserts");
        ASSERT_TRUE (file.existsAsFile());
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        ASSERT_GT (bytes.getSize(), 3u);
        // A UTF-8 byte order mark would start with 0xef. The size is asserted first so that there
        // is a byte to look at.
        EXPECT_NE ((juce::uint8) bytes[0], 0xef);

        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.contains ("\r\n"));
        // Once each CRLF pair is taken out, a line feed still there would be a bare one.
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
        EXPECT_LT (text.indexOf ("\"name\""), text.indexOf ("\"saved\""));
        EXPECT_LT (text.indexOf ("\"saved\""), text.indexOf ("\"inserts\""));
        EXPECT_FALSE (text.contains ("\"windows\""));
        EXPECT_EQ (juce::JSON::parse (text)["name"], juce::var ("Vocal chain"));
        EXPECT_TRUE (InsertSets::loadWindows ("Vocal chain").isVoid());
        // Compared as JSON text because two vars holding objects are equal only if they hold the
        // same object, and loading makes new ones.
        EXPECT_EQ (juce::JSON::toString (InsertSets::load ("Vocal chain")), juce::JSON::toString (inserts));

        // With windows the key comes last.
        const juce::var windows (juce::Array<juce::var> { juce::var (3) });
        // Saving under the same name writes over the same file, which is why it can be read again
        // below.
        ASSERT_TRUE (InsertSets::save (inserts, "Vocal chain", error, windows)) << error;
        const auto withWindows = file.loadFileAsString();
        EXPECT_GT (withWindows.indexOf ("\"windows\""), withWindows.indexOf ("\"inserts\""));
        EXPECT_EQ (juce::JSON::toString (InsertSets::loadWindows ("Vocal chain")), juce::JSON::toString (windows));

        // A name of spaces only is empty once trimmed, and is refused.
        EXPECT_FALSE (InsertSets::save (inserts, " ", error, {}));
        EXPECT_EQ (error, "The set needs a name.");
        // A plain file where the root folder should be can't hold the set, so the save must fail.
        // The message names the root, not the set's own file.
        folder.file ("blocked").replaceWithText ("a file");
        InsertSets::setRootForTesting (folder.file ("blocked"));
        EXPECT_FALSE (InsertSets::save (inserts, "X", error, {}));
        EXPECT_EQ (error, "Varn couldn't save the set in " + folder.file ("blocked").getFullPathName() + ".");
    }

    TEST_F (InsertSetsTest, NamesListingReadingAndRemoving)
    {
        juce::String error;
        const juce::var inserts (juce::Array<juce::var> { slot ("A") });
        // A slash can't be part of a file name, yet "Drums/Room" must be listed and loaded under
        // exactly that name.
        for (auto name : { "Set 10", "Set 9", "Drums/Room" })
            ASSERT_TRUE (InsertSets::save (inserts, name, error, {})) << error;

        const auto sets = folder.file ("Insert Sets");
        // A set with an empty name, or one that can't be parsed, is listed by its file name, so
        // the user can still see and remove it. The text file is passed over for its extension.
        sets.getChildFile ("Nameless.varninserts").replaceWithText ("{\"name\": \"\", \"inserts\": 3}");
        sets.getChildFile ("Garbled.varninserts").replaceWithText ("{ not json");
        sets.getChildFile ("notes.txt").replaceWithText ("{}");

        // Numbers sort by value: 9 comes before 10, where plain text order would put "Set 10"
        // first.
        EXPECT_EQ (InsertSets::getNames(), juce::StringArray ({ "Drums/Room", "Garbled", "Nameless", "Set 9", "Set 10" }));
        EXPECT_TRUE (InsertSets::load ("Drums/Room").isArray());
        EXPECT_TRUE (InsertSets::load ("Nameless").isVoid());   // "inserts" is not an array
        EXPECT_TRUE (InsertSets::load ("Garbled").isVoid());
        EXPECT_TRUE (InsertSets::load ("Never saved").isVoid());

        // Removing goes to the desktop's Trash, which is made where there is none yet, with the
        // information that puts the file back.
        const auto data = folder.file ("data");
        // Points the Trash into the test's folder, so the desktop's own is left alone.
        const test::ScopedEnvironment dataHome ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8());
        EXPECT_TRUE (InsertSets::remove ("Set 9"));
        // The file has gone by now, so a second removal reports failure.
        EXPECT_FALSE (InsertSets::remove ("Set 9"));
        EXPECT_FALSE (InsertSets::getNames().contains ("Set 9"));
        EXPECT_TRUE (data.getChildFile ("Trash/files/Set 9.varninserts").existsAsFile());
        const auto info = data.getChildFile ("Trash/info/Set 9.varninserts.trashinfo").loadFileAsString();
        // The path is the one the file had before, with spaces written as %20; both the folder and
        // the file name contain one.
        EXPECT_TRUE (info.contains ("Path=" + sets.getChildFile ("Set 9.varninserts").getFullPathName().replace (" ", "%20"))) << info;
        EXPECT_TRUE (info.contains ("DeletionDate=")) << info;
    }

    TEST_F (InsertSetsTest, ATwelveSlotSetLoadsAsEightSlotsAndItsChainObject)
    {
        // Eleven slots and the chain object make twelve entries. Normalising keeps P0 to P7, drops
        // P8 to P10 and moves the chain object from index 11 to index 8, which gives 9 entries.
        juce::Array<juce::var> twelve;
        for (int i = 0; i < 11; ++i)
            twelve.add (slot ("P" + juce::String (i)));
        twelve.add (chainObject (true));

        juce::String error;
        ASSERT_TRUE (InsertSets::save (twelve, "Long", error, {})) << error;
        const auto setup = InsertChain::normaliseSetup (InsertSets::load ("Long"));
        ASSERT_EQ (setup.size(), 9);
        EXPECT_EQ (setup[7]["plugin"].toString(), "<PLUGIN name=\"P7\"/>");
        EXPECT_TRUE ((bool) setup[8]["bypassAll"]);

        ASSERT_TRUE (InsertSets::save (juce::Array<juce::var> { slot ("Only") }, "Short", error, {})) << error;
        const auto shortSetup = InsertChain::normaliseSetup (InsertSets::load ("Short"));
        // One slot is filled up with void ones to 8. No chain object was saved and none is added,
        // so the size is 8 and not 9.
        ASSERT_EQ (shortSetup.size(), 8);
        EXPECT_TRUE (shortSetup[1].isVoid());
    }

    TEST_F (InsertSetsTest, KeptInsertsAreNamedByPathHashAndMatchTheExactPath)
    {
        const juce::File audio ("/music/Take One.wav"), otherCase ("/music/take one.wav");
        const juce::var setup (juce::Array<juce::var> { slot ("A"), chainObject (true) });

        const auto kept = KeptInserts::getFile (audio);
        EXPECT_EQ (kept.getParentDirectory(), folder.file ("Inserts"));
        // h = h * 101 + code point over the path, in 16 lower-case hex digits.
        EXPECT_EQ (kept.getFileName(), "1cbbb17a7ae3b0fe.json");
        EXPECT_NE (KeptInserts::getFile (otherCase), kept);

        EXPECT_TRUE (KeptInserts::load (audio).isVoid());
        KeptInserts::keep (audio, setup);
        ASSERT_TRUE (kept.existsAsFile());
        const auto text = kept.loadFileAsString();
        EXPECT_TRUE (text.contains ("\r\n"));
        // The "file" key holds the audio file's path, which load() compares with the path it is
        // asked for.
        EXPECT_LT (text.indexOf ("\"file\""), text.indexOf ("\"inserts\""));
        EXPECT_EQ (juce::JSON::toString (KeptInserts::load (audio)), juce::JSON::toString (setup));

        // A path differing only in case finds nothing; a file written for another path (a hash
        // collision, or an edit) is ignored but left alone.
        EXPECT_TRUE (KeptInserts::load (otherCase).isVoid());
        // This puts a file at the other path's hash name whose "file" key still names the first
        // path.
        KeptInserts::getFile (otherCase).replaceWithText (text);
        EXPECT_TRUE (KeptInserts::load (otherCase).isVoid());
        EXPECT_TRUE (KeptInserts::getFile (otherCase).existsAsFile());
        EXPECT_TRUE (KeptInserts::load (juce::File()).isVoid());

        // Keeping a void setup deletes the file instead of writing an empty one.
        KeptInserts::keep (audio, {});
        EXPECT_FALSE (kept.exists());
        EXPECT_TRUE (KeptInserts::load (audio).isVoid());
    }
}
