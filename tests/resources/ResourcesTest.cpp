/*
 * Checks the embedded resource namespaces, the build-time generator that writes such namespaces,
 * and whether the fonts and icons they hold can be used. Lookup goes by an identifier made from
 * the file name and gives back a pointer to the bytes and their size. The tests compare the font
 * sizes with the files on disk, run the generator on a temporary folder, and load fonts, presets
 * and icons through JUCE. The icon test also leaves a PNG contact sheet in the pictures folder.
 */
#include "resources/IconText.h"
#include "resources/VarnFonts.h"
#include "resources/VarnHelp.h"
#include "resources/VarnIcons.h"
#include "resources/VarnModels.h"
#include "resources/VarnPresets.h"
#include "resources/VarnScripts.h"

#include "TestSupport.h"
#include "Pictures.h"
#include "TestPaths.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        const juce::File interFolder { VARN_INTER_DIR };
    }

    TEST (Resources, LookUpByNameNotByFileName)
    {
        struct Case { const char* name; const char* file; };
        // The identifier drops the hyphen and turns the dot into an underscore; the original file
        // name is kept beside it for the reverse lookup.
        const Case fonts[] = { { "InterRegular_otf", "Inter-Regular.otf" },
                               { "InterMedium_otf", "Inter-Medium.otf" },
                               { "InterSemiBold_otf", "Inter-SemiBold.otf" } };
        for (const auto& c : fonts)
        {
            // Starts at -1 so that a lookup that leaves the size unset is told from one that sets
            // it to 0.
            int size = -1;
            const char* data = VarnFonts::getNamedResource (c.name, size);
            ASSERT_NE (data, nullptr) << c.name;
            EXPECT_EQ (size, interFolder.getChildFile (c.file).getSize()) << c.name;
            EXPECT_EQ (data[size], 0) << c.name;   // a zero byte follows the bytes
            EXPECT_STREQ (VarnFonts::getNamedResourceOriginalFilename (c.name), c.file);

            // A file name is not an identifier: the lookup fails, returns null and clears the size
            // left by the successful one above.
            EXPECT_EQ (VarnFonts::getNamedResource (c.file, size), nullptr);
            EXPECT_EQ (size, 0);
        }

        int size = -1;
        // Compares addresses, not text: the lookup must return the same array as the variable.
        // This call also sets size, which the next line needs.
        EXPECT_EQ (VarnFonts::InterMedium_otf, VarnFonts::getNamedResource ("InterMedium_otf", size));
        EXPECT_EQ (VarnFonts::InterMedium_otfSize, size);

        size = -1;
        EXPECT_EQ (VarnIcons::getNamedResource (nullptr, size), nullptr);
        EXPECT_EQ (size, 0);
        size = -1;
        EXPECT_EQ (VarnIcons::getNamedResource ("", size), nullptr);
        EXPECT_EQ (size, 0);

        EXPECT_STREQ (VarnIcons::getNamedResourceOriginalFilename ("zoomin_svg"), "zoom-in.svg");
        EXPECT_EQ (VarnIcons::getNamedResourceOriginalFilename ("zoom-in.svg"), nullptr);
        EXPECT_EQ (VarnIcons::getNamedResourceOriginalFilename (nullptr), nullptr);

        // Text resources read as zero-terminated strings.
        const char* svg = VarnIcons::getNamedResource ("varnplayselection_svg", size);
        ASSERT_NE (svg, nullptr);
        // Equal lengths mean that there is no zero byte inside the text and that the size leaves
        // out the closing zero.
        EXPECT_EQ ((int) std::strlen (svg), size);
        EXPECT_TRUE (juce::String (svg).trimEnd().endsWith ("</svg>"));
    }

    TEST (Resources, GeneratorNamesAndHashesFiles)
    {
        // The namespaces are generated at build time; run the generator on a folder of its own.
        test::TempFolder folder;
        // The arguments are the program, the namespace, the header to write, the source to write,
        // then the files to embed.
        juce::StringArray args { test::resourceGeneratorProgram(), "Sample", folder.file ("Sample.h").getFullPathName(),
                                 folder.file ("Sample.cpp").getFullPathName() };
        for (const char* name : { "Inter-Regular.ttf", "Inter-Medium.ttf", "08 Plug-Ins.md", "zoom-in.svg",
                                  "mda Detune.xml", "dereverb.bin" })
        {
            // Each file holds its own name as its text, so its size is the length of the name: 17
            // bytes for Inter-Regular.ttf, 16 for Inter-Medium.ttf, 12 for dereverb.bin.
            ASSERT_TRUE (folder.file (name).replaceWithText (name));
            args.add (folder.file (name).getFullPathName());
        }

        juce::ChildProcess generator;
        ASSERT_TRUE (generator.start (args));
        generator.waitForProcessToFinish (10000);
        ASSERT_EQ (generator.getExitCode(), 0u) << generator.readAllProcessOutput();

        const auto source = folder.file ("Sample.cpp").loadFileAsString();
        const auto header = folder.file ("Sample.h").loadFileAsString();
        // Hyphens are dropped, spaces and dots become underscores, and a leading digit gets an
        // underscore in front, since a C++ name can't start with a digit: 08 Plug-Ins.md becomes
        // _08_PlugIns_md.
        for (const char* name : { "InterRegular_ttf", "InterMedium_ttf", "_08_PlugIns_md", "zoomin_svg",
                                  "mda_Detune_xml", "dereverb_bin" })
            EXPECT_TRUE (header.contains (juce::String ("extern const char* ") + name + ";")) << name;

        // The Part's hashes: 0xFEF40867, 611931128 (0x247953F8) and 0x900D7C5B.
        EXPECT_TRUE (source.contains ("case 0xfef40867u: dataSizeInBytes = 17; return InterRegular_ttf;"));
        EXPECT_TRUE (source.contains ("case 0x247953f8u: dataSizeInBytes = 16; return InterMedium_ttf;"));
        EXPECT_TRUE (source.contains ("case 0x900d7c5bu: dataSizeInBytes = 12; return dereverb_bin;"));

        // Two files that make one name are refused.
        ASSERT_TRUE (folder.file ("zoomin.svg").replaceWithText ("x"));
        // The earlier arguments are still in the list, so zoom-in.svg and zoomin.svg meet and both
        // reduce to zoomin_svg.
        args.add (folder.file ("zoomin.svg").getFullPathName());
        ASSERT_TRUE (generator.start (args));
        generator.waitForProcessToFinish (10000);
        EXPECT_NE (generator.getExitCode(), 0u);
    }

    TEST (Resources, NamespacesHoldTheirFiles)
    {
        // Adding or removing an icon or a font file means changing these counts.
        EXPECT_EQ (VarnIcons::namedResourceListSize, 95);
        EXPECT_EQ (VarnFonts::namedResourceListSize, 3);

        // The dereverb weights are embedded only when a trained file is supplied.
        int size = 0;
        const bool hasWeights = VarnModels::getNamedResource ("dereverb_bin", size) != nullptr;
        EXPECT_EQ (VarnModels::namedResourceListSize, hasWeights ? 1 : 0);
        EXPECT_TRUE (! hasWeights || size == 7374876);

        // One preset file per effect, read back by its name.
        for (const char* name : { "Brimtone6_xml", "Kelvane1_xml", "Kelvane3_xml" })
        {
            const char* text = VarnPresets::getNamedResource (name, size);
            ASSERT_NE (text, nullptr) << name;
            const auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (text, size));
            ASSERT_NE (xml, nullptr) << name;
            EXPECT_EQ (xml->getTagName(), "VarnPluginPresets") << name;
        }
        for (int i = 0; i < VarnPresets::namedResourceListSize; ++i)
            EXPECT_TRUE (juce::String (VarnPresets::originalFilenames[i]).endsWith (".xml"));
        EXPECT_GE (VarnHelp::namedResourceListSize, 0);
        EXPECT_GE (VarnScripts::namedResourceListSize, 0);
    }

    TEST (Resources, FontsLoadAsTypefaces)
    {
        struct Case { const char* name; const char* style; };
        for (const auto& c : { Case { "InterRegular_otf", "Regular" }, Case { "InterMedium_otf", "Medium" },
                               Case { "InterSemiBold_otf", "Semi Bold" } })
        {
            int size = 0;
            const char* data = VarnFonts::getNamedResource (c.name, size);
            auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
            ASSERT_NE (typeface, nullptr) << c.name;
            // The weight belongs in the style, not in the family name, so the three faces share
            // one family.
            EXPECT_EQ (typeface->getName(), "Inter") << c.name;
            EXPECT_EQ (typeface->getStyle(), c.style) << c.name;
            EXPECT_GT (typeface->getStringWidth ("Varn"), 0.0f) << c.name;
        }
    }

    TEST (Resources, EveryIconDrawsOnTheContactSheet)
    {
        constexpr int cell = 64, columns = 10, icon = 40;
        const int count = VarnIcons::namedResourceListSize;
        // Rounds up, so a last row that is not full still has its space: 95 icons in 10 columns
        // need 10 rows.
        const int rows = (count + columns - 1) / columns;
        const juce::Colour background (0xff1d1e21), ink (0xffe6e6e6);

        juce::Image sheet (juce::Image::ARGB, columns * cell, rows * cell, true);
        juce::Graphics g (sheet);
        g.fillAll (background);

        for (int i = 0; i < count; ++i)
        {
            const char* name = VarnIcons::namedResourceList[i];
            int size = 0;
            const char* data = VarnIcons::getNamedResource (name, size);
            const auto text = IconText::forDrawing (data, size);
            EXPECT_FALSE (text.contains ("currentColor")) << name;

            auto drawable = juce::Drawable::createFromImageData (text.toRawUTF8(), text.getNumBytesAsUTF8());
            ASSERT_NE (drawable, nullptr) << name;
            // Black strokes and fills would hardly show on the dark background, so they are
            // recoloured before drawing.
            drawable->replaceColour (juce::Colours::black, ink);

            // Each icon alone first, to tell a blank one.
            juce::Image alone (juce::Image::ARGB, icon, icon, true);
            {
                // The inner scope destroys the Graphics before the pixels are read, so pending
                // drawing has reached the image by then.
                juce::Graphics ig (alone);
                drawable->drawWithin (ig, { 0.0f, 0.0f, (float) icon, (float) icon }, juce::RectanglePlacement::centred, 1.0f);
            }
            int inked = 0;
            for (int y = 0; y < icon; ++y)
                for (int x = 0; x < icon; ++x)
                    inked += alone.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
            // More than 20 of the 1600 pixels must be over half opaque, a low bar that thin line
            // icons can pass and a blank one can't.
            EXPECT_GT (inked, 20) << VarnIcons::originalFilenames[i];

            // The integer divisions pick the cell before the conversion to float. Icon 23 falls in
            // column 3, row 2, so it is drawn at x = 3 * 64 + 12 = 204 and y = 2 * 64 + 6 = 134.
            const auto area = juce::Rectangle<float> ((float) ((i % columns) * cell + (cell - icon) / 2),
                                                      (float) ((i / columns) * cell + 6), (float) icon, (float) icon);
            drawable->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
        }

        const auto folder = test::picturesFolder();
        ASSERT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile ("icons-contact-sheet.png");
        // FileOutputStream appends to a file that exists, so an old sheet has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (sheet, out));
    }
}
