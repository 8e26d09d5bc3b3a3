/*
 * Checks how a marker list is turned into the pieces of an export, each with a frame range and a
 * file name. The tests build a MarkerList and Settings, call RegionExport::plan with the document
 * length, a selection and a document name, and compare the returned pieces or just their names. No
 * audio is read or written. The cleaning of single names comes first, then the byte limit,
 * clashes, numbering, filtering and the mode that cuts at markers.
 */
#include "document/RegionExport.h"
#include "RangePrinting.h"

#include <gtest/gtest.h>

namespace varn
{
namespace
{
    using Range = juce::Range<juce::int64>;
    using Piece = RegionExport::Piece;

    std::vector<juce::String> namesOf (const std::vector<Piece>& pieces)
    {
        std::vector<juce::String> names;

        for (auto& p : pieces)
            names.push_back (p.fileName);

        return names;
    }

    // Lays the regions end to end, 10 frames each: the first is [0, 10), the second [10, 20). With
    // the document length of 100 used below, up to ten of them fit without being cut.
    MarkerList regionsNamed (std::initializer_list<const char*> names)
    {
        MarkerList list;
        juce::int64 start = 0;

        for (auto* name : names)
        {
            list.addRegion ({ start, start + 10 }, name);
            start += 10;
        }

        return list;
    }

    // Style 0 puts a number before the region's name, 1 uses the name alone, and 2 puts the
    // document's name before the number.
    RegionExport::Settings naming (int style)
    {
        RegionExport::Settings s;
        s.naming = style;
        return s;
    }

    TEST (RegionExport, SafeFileNames)
    {
        struct Case { juce::String name; juce::String expected; };
        // Dots and spaces are taken off the front in any mixture, and a name with nothing left
        // becomes "Untitled". Tab, CR and LF vanish, while other control characters and the
        // reserved signs each become one dash. The bell character is joined on separately because
        // a hex escape directly before "del" would take the d and e as further digits.
        const Case cases[] {
            { "a/b:c", "a-b-c" },
            { "  .hidden", "hidden" },
            { ". . .x", "x" },
            { "...", "Untitled" },
            { "   ", "Untitled" },
            { "in\tside", "inside" },
            { "line\r\nbreak", "linebreak" },
            { "q?*<>|\"\\", "q-------" },
            { juce::String ("bell") + juce::String::charToString (7) + "del" + juce::String::charToString (0x7f), "bell-del-" },
            { juce::String::fromUTF8 ("Caf\xc3\xa9"), juce::String::fromUTF8 ("Caf\xc3\xa9") },
        };

        for (auto& c : cases)
            EXPECT_EQ (RegionExport::safeFileName (c.name), c.expected) << c.name;
    }

    TEST (RegionExport, LongNamesAreCutOnACharacterBoundary)
    {
        const auto e = juce::String::fromUTF8 ("\xc3\xa9");   // two bytes in UTF-8
        juce::String name;

        for (int i = 0; i < 200; ++i)
            name += e;

        // The 200 characters take 400 bytes and the limit is 255. That would split the 128th
        // character, so 127 whole ones remain, which is 254 bytes.
        const auto safe = RegionExport::safeFileName (name);
        EXPECT_EQ (safe.getNumBytesAsUTF8(), 254u);
        EXPECT_EQ (safe.length(), 127);

        // 255 bytes hold exactly 85 times "ab ", which ends in a space. The space is trimmed after
        // the cut, and 254 bytes are left.
        EXPECT_EQ (RegionExport::safeFileName (juce::String::repeatedString ("ab ", 100)).getNumBytesAsUTF8(), 254u);

        // Clashing long names keep their counter within the limit.
        MarkerList list;
        list.addRegion ({ 0, 10 }, juce::String::repeatedString ("x", 400));
        list.addRegion ({ 10, 20 }, juce::String::repeatedString ("x", 400));
        const auto pieces = RegionExport::plan (list, 100, {}, "", naming (1));
        ASSERT_EQ (pieces.size(), 2u);
        EXPECT_EQ (pieces[0].fileName.getNumBytesAsUTF8(), 255u);
        EXPECT_EQ (pieces[1].fileName.getNumBytesAsUTF8(), 255u);
        // The second name gives up two more letters for its counter: 253 times x and then " 2"
        // make 255 bytes again.
        EXPECT_TRUE (pieces[1].fileName.endsWith ("x 2"));

        // The last argument replaces the limit of 255 bytes, here with 251.
        EXPECT_EQ (RegionExport::plan (list, 100, {}, "", naming (1), 251)[0].fileName.length(), 251);
    }

    TEST (RegionExport, OnlyEqualNamesClash)
    {
        // Names are given out in list order and compared with case, so "verse" is free. The second
        // "Verse" has already taken "Verse 2", so the region really called that gets a counter of
        // its own, and the last "Verse" moves on to 3.
        const auto pieces = RegionExport::plan (regionsNamed ({ "Verse", "Verse", "verse", "Verse 2", "Verse" }), 100, {}, "", naming (1));
        EXPECT_EQ (namesOf (pieces), (std::vector<juce::String> { "Verse", "Verse 2", "verse", "Verse 2 2", "Verse 3" }));
    }

    TEST (RegionExport, NamingStylesAndNumberWidth)
    {
        // The region without a name is exported as "Region". Numbers have at least two digits even
        // for two regions, and the prefix goes before the number.
        const auto list = regionsNamed ({ "Verse", "" });
        auto settings = naming (0);
        settings.prefix = "x_";
        EXPECT_EQ (namesOf (RegionExport::plan (list, 100, {}, "Song", settings)), (std::vector<juce::String> { "x_01 Verse", "x_02 Region" }));
        EXPECT_EQ (namesOf (RegionExport::plan (list, 100, {}, "Song", naming (2))), (std::vector<juce::String> { "Song - 01 Verse", "Song - 02 Region" }));

        // The width follows the number of pieces: 9 and 10 need two digits, 100 needs three, and
        // the first number is padded to the same width so that the files sort in order.
        for (auto [count, first, last] : { std::tuple { 9, "01 r", "09 r" }, std::tuple { 10, "01 r", "10 r" },
                                           std::tuple { 100, "001 r", "100 r" } })
        {
            MarkerList many;
            for (int i = 0; i < count; ++i)
                many.addRegion ({ i, i + 1 }, "r");

            const auto pieces = RegionExport::plan (many, 1000, {}, "", naming (0));
            ASSERT_EQ ((int) pieces.size(), count);
            EXPECT_EQ (pieces.front().fileName, first);
            EXPECT_EQ (pieces.back().fileName, last);
        }
    }

    TEST (RegionExport, RegionsAreCutToTheDocumentAndFiltered)
    {
        MarkerList list;
        // With a length of 1000, the first region is cut to [900, 1000), and the second, which
        // starts past the end, is dropped, as is the one of no length. The pieces come out by
        // start, not in the order added here.
        list.addRegion ({ 900, 1200 }, "Chorus 2");
        list.addRegion ({ 1100, 1300 }, "Beyond");
        list.addRegion ({ 100, 200 }, "Verse");
        list.addRegion ({ 300, 300 }, "Empty");

        const auto all = RegionExport::plan (list, 1000, {}, "", naming (1));
        ASSERT_EQ (all.size(), 2u);
        EXPECT_EQ (all[0], (Piece { { 100, 200 }, "Verse" }));
        EXPECT_EQ (all[1], (Piece { { 900, 1000 }, "Chorus 2" }));

        auto filtered = naming (1);
        // The filter ignores case: "chorus" finds "Chorus 2".
        filtered.containing = "chorus";
        EXPECT_EQ (namesOf (RegionExport::plan (list, 1000, {}, "", filtered)), (std::vector<juce::String> { "Chorus 2" }));

        auto inSelection = naming (1);
        inSelection.inSelection = true;
        // An empty selection switches the selection filter off, so both pieces remain.
        EXPECT_EQ (RegionExport::plan (list, 1000, {}, "", inSelection).size(), 2u);
        EXPECT_EQ (namesOf (RegionExport::plan (list, 1000, { 150, 160 }, "", inSelection)), (std::vector<juce::String> { "Verse" }));
        // Ranges leave out their end. This selection starts where Verse has ended and ends before
        // the first frame of Chorus 2, so it touches neither.
        EXPECT_TRUE (RegionExport::plan (list, 1000, { 200, 900 }, "", inSelection).empty());
    }

    TEST (RegionExport, StretchesBetweenMarkers)
    {
        MarkerList list;
        // The markers are added out of order, two of them at 300, to show that the stretches
        // depend on position and that no empty stretch arises between equal positions.
        list.addMarker (300, "Chorus", false);
        list.addMarker (100, "", true);
        list.addMarker (0, "At zero", true);
        list.addMarker (1000, "At end", true);
        list.addMarker (300, "Bridge", true);

        auto settings = naming (1);
        settings.betweenMarkers = true;
        const auto pieces = RegionExport::plan (list, 1000, {}, "", settings);

        // The first stretch is called "Start" although a marker was added at 0, and a marker
        // without a name gives "Marker". The one at 1000 starts no piece, since nothing follows
        // it.
        EXPECT_EQ (pieces, (std::vector<Piece> { { { 0, 100 }, "Start" }, { { 100, 300 }, "Marker" }, { { 300, 1000 }, "Bridge" } }));
        // A document of no length has no stretch at all, not an empty "Start".
        EXPECT_TRUE (RegionExport::plan ({}, 0, {}, "", settings).empty());
    }
}
}
