/*
 * Checks how the mastering suite among the installed plug-ins is recognised, where its preset
 * folder is found, and how the presets in it are read and described. The names go to find(), which
 * picks a suite and looks for its folder under the given roots; read() walks that folder, and
 * describe() turns the result into text. The helpers write small preset files into temporary
 * folders, including the binary module chain that readModules() decodes from base64.
 */
#include "plugins/MasteringPresets.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn::test
{
    namespace
    {
        /** A module chain: each record a tag byte, a little-endian length and the name. */
        juce::MemoryBlock chainOf (const juce::StringArray& names, int overrunAt = -1)
        {
            juce::MemoryOutputStream out;
            for (int i = 0; i < names.size(); ++i)
            {
                out.writeByte (7);
                const auto utf8 = names[i].toStdString();
                // The length counts UTF-8 bytes, not characters. The 50 extra must pass the end of
                // the data to count as an overrun: for "Dynamics" at index 1 the record claims 58
                // bytes where 22 are left, 8 of its own and 14 of the "Maximizer" record.
                out.writeInt ((int) utf8.size() + (i == overrunAt ? 50 : 0));
                out.write (utf8.data(), utf8.size());
            }
            return out.getMemoryBlock();
        }

        void writePreset (const juce::File& file, const juce::String& comments, const juce::String& description,
                          const juce::MemoryBlock* chain = nullptr)
        {
            juce::XmlElement root ("Preset");
            root.setAttribute ("Comments", comments);
            root.setAttribute ("Description", description);
            if (chain != nullptr)
            {
                auto* global = root.createNewChildElement ("Global");
                // A decoy placed first, so a reader that takes the first ExtraBytes without
                // looking at its ElementID fails.
                global->createNewChildElement ("ExtraBytes")->setAttribute ("ElementID", "Other");
                auto* extra = global->createNewChildElement ("ExtraBytes");
                extra->setAttribute ("ElementID", "ElementChain");
                extra->setAttribute ("Data", juce::Base64::toBase64 (chain->getData(), chain->getSize()));
            }
            // Lets callers name a file several folders deep without making the folders first.
            file.getParentDirectory().createDirectory();
            // A failed assertion returns only from this helper, which therefore has to return
            // void; the calling test goes on.
            ASSERT_TRUE (root.writeTo (file));
        }
    }

    TEST (MasteringPresets, VersionsFromNames)
    {
        struct Case { const char* name; int version; };
        // Case, outer spaces, a maker's prefix with or without a colon, and a missing space before
        // the number are all accepted, as are edition words such as "Advanced". A colon after
        // "Ozone", a module's name such as "Equalizer", or no number at all gives 0, meaning not
        // the suite.
        const Case cases[] = {
            { "iZotope Ozone 11 Advanced", 11 }, { "iZotope: Ozone 10", 10 }, { " Ozone 9 ", 9 },
            { "ozone 8 elements", 8 }, { "Ozone12", 12 }, { "Ozone 11 Pro", 11 },
            { "Ozone: 10", 0 }, { "Ozone 11 Equalizer", 0 }, { "Ozone", 0 }, { "Neutron 4", 0 }, { "", 0 },
        };
        for (const auto& c : cases)
            EXPECT_EQ (MasteringPresets::getOzoneVersion (c.name), c.version) << c.name;
    }

    TEST (MasteringPresets, TheNewestSuiteIsFoundInItsFolder)
    {
        TempFolder roots;
        const auto first = roots.file ("first"), second = roots.file ("second");
        // The first root exists but is empty, so the search has to go on to the second.
        first.createDirectory();
        writePreset (second.getChildFile ("Ozone 11 Standard/Loud.xml"), "Loud", {});
        writePreset (second.getChildFile ("Ozone 9/Presets/Old.xml"), "Old", {});

        // Version 11 wins although 9 is listed first. The folder is matched by version and not by
        // edition, so "Advanced" finds "Ozone 11 Standard".
        auto suite = MasteringPresets::find ({ "Ozone 9", "Limiter", "iZotope Ozone 11 Advanced" }, { first, second });
        EXPECT_EQ (suite.name, "iZotope Ozone 11 Advanced");
        EXPECT_EQ (suite.version, 11);
        EXPECT_EQ (suite.folder, second.getChildFile ("Ozone 11 Standard"));

        // "Presets" inside the folder wins over the folder itself.
        writePreset (first.getChildFile ("Ozone 11/Presets/deep/A.xml"), "A", {});
        // Now both roots have a folder for version 11, and the earlier root wins.
        writePreset (first.getChildFile ("Ozone 11/B.xml"), "B", {});
        suite = MasteringPresets::find ({ "Ozone 11" }, { first, second });
        EXPECT_EQ (suite.folder, first.getChildFile ("Ozone 11/Presets"));

        // No suite, or one without preset files.
        suite = MasteringPresets::find ({ "Limiter" }, { first, second });
        EXPECT_EQ (suite.version, 0);
        EXPECT_TRUE (suite.name.isEmpty());
        // The plug-in is recognised, so its version is kept, but no root has a folder for 10 and
        // the folder stays empty.
        suite = MasteringPresets::find ({ "Ozone 10" }, { first, second });
        EXPECT_EQ (suite.version, 10);
        EXPECT_EQ (suite.folder, juce::File());
    }

    TEST (MasteringPresets, ModuleChainsReadWholeOrNotAtAll)
    {
        const juce::StringArray names { "Equalizer", "Dynamics", "Maximizer" };
        auto documentWith = [] (const juce::MemoryBlock& chain)
        {
            juce::XmlElement root ("Preset");
            auto* extra = root.createNewChildElement ("Global")->createNewChildElement ("ExtraBytes");
            extra->setAttribute ("ElementID", "ElementChain");
            extra->setAttribute ("Data", juce::Base64::toBase64 (chain.getData(), chain.getSize()));
            return root;
        };

        EXPECT_EQ (MasteringPresets::readModules (documentWith (chainOf (names))), names);
        // The second record claims more than is left: nothing at all, not just the first.
        EXPECT_TRUE (MasteringPresets::readModules (documentWith (chainOf (names, 1))).isEmpty());
        // A record with an empty name makes the chain invalid, even though its length fits.
        EXPECT_TRUE (MasteringPresets::readModules (documentWith (chainOf ({ "" }))).isEmpty());
        // Three zero bytes are fewer than the five that a record's tag and length take.
        EXPECT_TRUE (MasteringPresets::readModules (documentWith (juce::MemoryBlock (3, true))).isEmpty());

        juce::XmlElement broken ("Preset");
        auto* extra = broken.createNewChildElement ("Global")->createNewChildElement ("ExtraBytes");
        extra->setAttribute ("ElementID", "ElementChain");
        extra->setAttribute ("Data", "@@not base64@@");
        EXPECT_TRUE (MasteringPresets::readModules (broken).isEmpty());
        EXPECT_TRUE (MasteringPresets::readModules (juce::XmlElement ("Preset")).isEmpty());
    }

    TEST (MasteringPresets, PresetsAreReadByCategoryAndDescribed)
    {
        TempFolder folder;
        const auto presets = folder.file ("Presets");
        const auto chain = chainOf ({ "Equalizer", "Maximizer" });
        // With no comments the description is used. The next preset has both, and there the
        // trimmed comments win.
        writePreset (presets.getChildFile ("Mastering/Loud/Hot 10.xml"), "", "As loud as it gets", &chain);
        writePreset (presets.getChildFile ("Mastering/Loud/Hot 9.xml"), "  Nearly  ", "ignored");
        writePreset (presets.getChildFile ("Plain.xml"), "", "");
        // Can't be parsed as XML, so it is skipped: four files give three presets.
        presets.getChildFile ("Mastering/Broken.xml").replaceWithText ("not a preset at all");

        MasteringPresets::Suite suite { "Ozone 11", 11, presets };
        const auto read = MasteringPresets::read (suite);
        ASSERT_EQ (read.size(), 3u);
        // The category is the path of folders below the root, joined with " > ", and is empty for
        // a preset in the root itself. Those come first, and within a category numbers sort by
        // value, so "Hot 9" precedes "Hot 10".
        EXPECT_EQ (read[0].category, "");
        EXPECT_EQ (read[0].name, "Plain");
        EXPECT_EQ (read[1].category, "Mastering > Loud");
        EXPECT_EQ (read[1].name, "Hot 9");
        EXPECT_EQ (read[1].description, "Nearly");
        EXPECT_EQ (read[2].name, "Hot 10");
        EXPECT_EQ (read[2].modules, juce::StringArray ({ "Equalizer", "Maximizer" }));

        // Pins the whole text: a preset without a description has no colon, and one without known
        // modules has no brackets.
        EXPECT_EQ (MasteringPresets::describe (suite, read),
                   "Ozone 11's presets (the user chooses one in its preset browser: the category, then the name; each "
                   "one's chain of modules, in order, in brackets, where it's known), 3:\n\n"
                   "(No category):\n  Plain\n\nMastering > Loud:\n  Hot 9: Nearly\n  Hot 10: As loud as it gets [Equalizer, Maximizer]\n");

        EXPECT_TRUE (MasteringPresets::describe (suite, {}).startsWith ("Ozone 11: its presets can't be read here"));
        EXPECT_TRUE (MasteringPresets::read ({ "Ozone 11", 11, {} }).empty());

        // A "Global" folder inside is the root.
        writePreset (presets.getChildFile ("Global Presets/Top.xml"), "", "");
        // The three presets read before are now outside the root and vanish. "Top" has no
        // category, because the path is counted from the "Global Presets" folder.
        const auto global = MasteringPresets::read (suite);
        ASSERT_EQ (global.size(), 1u);
        EXPECT_EQ (global[0].category, "");
        EXPECT_EQ (global[0].name, "Top");
    }

    TEST (MasteringPresets, ALinkLoopEndsTheWalk)
    {
        TempFolder folder;
        const auto presets = folder.file ("Ozone 11");
        writePreset (presets.getChildFile ("Loop/One.xml"), "", "");
        // The link "Loop/Back" leads to the suite's own folder, so a walk that follows links
        // without a limit would go round through "Loop/Back/Loop/Back" and on.
        ASSERT_TRUE (presets.createSymbolicLink (presets.getChildFile ("Loop/Back"), true));

        const auto suite = MasteringPresets::find ({ "Ozone 11" }, { folder.get() });
        EXPECT_EQ (suite.folder, presets);
        const auto read = MasteringPresets::read (suite);
        ASSERT_FALSE (read.empty());
        // Only an upper bound: the same preset may be read more than once through the link, as
        // long as the walk ends soon.
        EXPECT_LT (read.size(), 10u);
        EXPECT_EQ (read[0].name, "One");
    }
}
