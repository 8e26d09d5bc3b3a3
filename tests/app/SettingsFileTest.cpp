#include <gtest/gtest.h>

#include "app/SettingsFile.h"
#include "document/XmlParser.h"

#include "SanitizerBuild.h"
#include "TestSupport.h"

#include <juce_data_structures/juce_data_structures.h>

namespace varn
{
    TEST (SettingsFile, ReadsAndWritesTheFilesThePropertiesFormatHolds)
    {
        test::TempFolder temp;
        const auto file = temp.file ("Varn.settings");
        const auto device = juce::String ("<DEVICESETUP deviceType=\"ALSA\"/>");
        const auto title = juce::String (juce::CharPointer_UTF8 ("Titel \xC3\xBC \xE2\x99\xAB"));

        // Written by the class library's properties file: an XML value held as an element.
        {
            juce::PropertiesFile::Options options;
            juce::PropertiesFile properties (file, options);
            properties.setValue ("audioDeviceState", device);
            properties.setValue ("recentFiles", "/tmp/a <b>.wav\n/tmp/c.wav");
            properties.setValue ("exportRegionsPrefix", title);
            ASSERT_TRUE (properties.save());
        }
        ASSERT_TRUE (file.loadFileAsString().contains ("<DEVICESETUP"));

        juce::String error;
        {
            SettingsFile settings;
            ASSERT_TRUE (settings.open (file, error)) << error;
            EXPECT_EQ (settings.getValue ("audioDeviceState"), device);
            EXPECT_EQ (settings.getValue ("recentFiles"), "/tmp/a <b>.wav\n/tmp/c.wav");
            EXPECT_EQ (settings.getValue ("exportRegionsPrefix"), title);
            EXPECT_FALSE (settings.needsToBeSaved());

            settings.setValue ("timeUnit", 4);
            EXPECT_TRUE (settings.needsToBeSaved());
            ASSERT_TRUE (settings.save());
        }

        // ... and what it writes back reads the same there and here.
        {
            juce::PropertiesFile::Options options;
            juce::PropertiesFile properties (file, options);
            EXPECT_EQ (properties.getValue ("audioDeviceState"), device);
            EXPECT_EQ (properties.getValue ("exportRegionsPrefix"), title);
            EXPECT_EQ (properties.getIntValue ("timeUnit"), 4);
        }

        // A missing file is an empty set; what is no settings file is refused with a reason.
        const struct { const char* text; bool opens; } cases[] = {
            { "<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>", true },
            { "<OTHER/>", false },
            { "<PROPERTIES><??>X", false },
        };
        for (const auto& c : cases)
        {
            ASSERT_TRUE (file.replaceWithText (c.text));
            SettingsFile settings;
            error.clear();
            EXPECT_EQ (settings.open (file, error), c.opens) << c.text;
            EXPECT_EQ (error.isEmpty(), c.opens) << c.text << ": " << error;
        }

        SettingsFile none;
        EXPECT_TRUE (none.open (temp.file ("None.settings"), error));
        EXPECT_EQ (none.getAllProperties().size(), 0);
    }
}

namespace varn
{
    namespace
    {
        /** A settings file of these values as the properties format holds them: "val" escaped
            as the class library escapes it, an element value as it stands. */
        juce::String settingsText (const std::vector<std::pair<juce::String, juce::String>>& values)
        {
            juce::MemoryOutputStream out;
            out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
            for (const auto& [key, value] : values)
            {
                juce::XmlElement e ("VALUE");
                e.setAttribute ("name", key);
                if (! value.startsWithChar ('<'))
                    e.setAttribute ("val", value);
                const auto tag = e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
                if (value.startsWithChar ('<'))
                    out << tag.dropLastCharacters (2) << ">" << value << "</VALUE>\n";
                else
                    out << tag << "\n";
            }
            out << "</PROPERTIES>\n";
            return out.toString();
        }

        juce::String ofBytes (const juce::String& unit, size_t bytes)
        {
            // "é" is two bytes: a value's bound counts bytes, not characters.
            const auto unitBytes = unit.getNumBytesAsUTF8();
            auto text = juce::String::repeatedString (unit, (int) (bytes / unitBytes));
            return text + juce::String::repeatedString ("x", (int) (bytes - (size_t) text.getNumBytesAsUTF8()));
        }

        const juce::String e_acute (juce::CharPointer_UTF8 ("\xC3\xA9"));
    }

    TEST (SettingsFile, AValueLongerThanItsBoundIsLeftOutWhenReadAndWhenWritten)
    {
        test::TempFolder temp;
        const auto file = temp.file ("Varn.settings");
        const auto knownPlugins = [] (size_t bytes)
        {
            const auto head = juce::String ("<KNOWNPLUGINS><PLUGIN name=\""), tail = juce::String ("\"/></KNOWNPLUGINS>");
            return head + ofBytes ("a", bytes - head.length() - tail.length()) + tail;
        };

        // A path's length for a folder, a colour list, a toolbar's buttons and any key the
        // program doesn't know; the lists and documents hold more.
        const struct { const char* key; juce::String value; bool kept; } cases[] = {
            { "lastOpenFolder",  "/" + ofBytes (e_acute, 4095), true },
            { "recordFolder",    "/" + ofBytes (e_acute, 4096), false },
            { "contentColours",  ofBytes ("#ff0000 ", 4096), true },
            { "waveformTheme",   ofBytes ("Custom ", 4097), false },
            { "inspectorOrder",  ofBytes ("Signal|", 10 << 20), false },
            { "aKeyOfTomorrow",  ofBytes ("x,\n", 4097), false },
            { "toolbarButtons",  ofBytes ("play,", 65536), true },
            { "rightClickItems", ofBytes ("cut,", 65537), false },
            { "recentFiles",     ofBytes ("/a.wav\n", 20 * 4097), true },
            { "knownPlugins",    knownPlugins (40 << 20), true },
            { "batchScript",     ofBytes ("gain 1\n", (1 << 20) + 1), false },
        };

        std::vector<std::pair<juce::String, juce::String>> values;
        for (const auto& c : cases)
            values.emplace_back (c.key, c.value);
        ASSERT_TRUE (file.replaceWithText (settingsText (values)));

        SettingsFile settings;
        juce::String error;
        ASSERT_TRUE (settings.open (file, error)) << error;
        for (const auto& c : cases)
        {
            EXPECT_EQ (settings.containsKey (c.key), c.kept) << c.key;
            if (c.kept)
                EXPECT_TRUE (settings.getValue (c.key) == c.value) << c.key;
        }

        // What the program sets over a bound is not written: the reader would leave it out.
        settings.setValue ("lastOpenFolder", "/" + ofBytes ("x", 5000));
        settings.setValue ("recordFolder", "/music");
        ASSERT_TRUE (settings.save());
        SettingsFile reread;
        ASSERT_TRUE (reread.open (file, error)) << error;
        EXPECT_FALSE (reread.containsKey ("lastOpenFolder"));
        EXPECT_EQ (reread.getValue ("recordFolder"), "/music");
        EXPECT_TRUE (reread.getValue ("knownPlugins") == cases[9].value);
    }

    TEST (SettingsFile, WhatItWritesReadsBackAndNeverPassesTheReadersLimit)
    {
        test::TempFolder temp;
        const auto file = temp.file ("Varn.settings");
        const auto shortcuts = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KEYMAPPINGS><MAPPING commandId=\"1\" key=\"ctrl + &amp;\"/></KEYMAPPINGS>");

        const struct { const char* key; juce::String value; bool written; } cases[] = {
            { "exportRegionsPrefix", "x," + e_acute + "\n\ty\r\nz \"q\" & <a> ]]>", true },
            { "renameName",          juce::String (juce::CharPointer_UTF8 ("Take \xF0\x9F\x8E\xB8 #")), true },
            { "renameFrom",          "<A><??>X", true },               // looks like XML, is text
            { "keyboardShortcuts",   shortcuts, true },                // XML, its declaration dropped
            { "recordFolder",        "/music/a\x01" "b", false },      // no XML file can hold it
            { "recordFormat",        juce::String::charToString (0xfffe), false },
        };

        SettingsFile settings;
        juce::String error;
        ASSERT_TRUE (settings.open (file, error)) << error;
        for (const auto& c : cases)
            settings.setValue (c.key, c.value);
        ASSERT_TRUE (settings.save());

        SettingsFile reread;
        ASSERT_TRUE (reread.open (file, error)) << error << "\n" << file.loadFileAsString().substring (0, 2000);
        for (const auto& c : cases)
        {
            EXPECT_EQ (reread.containsKey (c.key), c.written) << c.key;
            if (! c.written)
                continue;
            if (const auto xml = XmlParser::parse (c.value); xml != nullptr)
                EXPECT_TRUE (xml->isEquivalentTo (XmlParser::parse (reread.getValue (c.key)).get(), false)) << reread.getValue (c.key);
            else
                EXPECT_EQ (reread.getValue (c.key), c.value) << c.key;
        }

        // Six values of 10 MB of "x,é" and line breaks would be written at 2.6 times their
        // length, over the reader's limit: nothing is written, the last file stays, and Varn
        // says so once and writes no more in this run.
        const auto before = file.loadFileAsString();
        int told = 0;
        settings.onCannotKeep = [&told] (const juce::String&) { ++told; };
        settings.setValue ("knownPlugins", "<KNOWNPLUGINS><PLUGIN name=\"" + ofBytes ("a", 39 << 20) + "\"/></KNOWNPLUGINS>");
        settings.setValue ("sharedInsertsSetup", ofBytes ("x," + e_acute + "\n\"", 15 << 20));
        EXPECT_FALSE (settings.save());
        EXPECT_EQ (told, 1);
        EXPECT_TRUE (settings.getWriteError().contains ("MB")) << settings.getWriteError();
        EXPECT_EQ (file.loadFileAsString(), before);
        settings.removeValue ("sharedInsertsSetup");
        EXPECT_FALSE (settings.save());
        EXPECT_EQ (told, 1);
        EXPECT_EQ (file.loadFileAsString(), before);
    }

    TEST (SettingsFile, ManyKeysAreReadInOnePassAndTheFirstTenThousandKept)
    {
        test::TempFolder temp;
        const auto file = temp.file ("Varn.settings");
        juce::MemoryOutputStream out;
        out << "<PROPERTIES>";
        for (int i = 0; i < 200000; ++i)
            out << "<VALUE name=\"k" << i << "\" val=\"" << i << "\"/>";
        out << "<VALUE name=\"K0\" val=\"last\"/></PROPERTIES>";     // keys ignore case: the last wins
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));

        SettingsFile settings;
        juce::String error;
        const auto start = test::threadCpuMs();
        ASSERT_TRUE (settings.open (file, error)) << error;
        EXPECT_LT (test::threadCpuMs() - start, VARN_SANITIZED_BUILD ? 10000.0 : 1000.0);
        EXPECT_EQ (settings.getAllProperties().size(), SettingsFile::maxKeys);
        EXPECT_EQ (settings.getValue ("k0"), "last");
        EXPECT_EQ (settings.getValue ("k9999"), "9999");
        EXPECT_FALSE (settings.containsKey ("k10000"));
    }

    TEST (SettingsFile, AFolderThatCantBeWrittenIsToldOnceAndNotTriedAgain)
    {
        test::TempFolder temp;
        int told = 0;
        const auto count = [&told] (const juce::String&) { ++told; };

        // A folder that can't be made (its parent is a file): known before any write.
        ASSERT_TRUE (temp.file ("home").replaceWithText ("a file"));
        SettingsFile unmade;
        unmade.onCannotKeep = count;
        juce::String error;
        ASSERT_TRUE (unmade.open (temp.file ("home").getChildFile ("Varn").getChildFile ("Varn.settings"), error)) << error;
        EXPECT_FALSE (unmade.checkWritable());
        EXPECT_FALSE (unmade.canKeep());
        EXPECT_TRUE (unmade.getWriteError().isNotEmpty());
        unmade.setValue ("timeUnit", 2);
        EXPECT_FALSE (unmade.save());
        EXPECT_EQ (told, 0);

        // A folder that goes while the program runs: the first failed write is told, once.
        const auto folder = temp.file ("config");
        SettingsFile settings;
        settings.onCannotKeep = count;
        ASSERT_TRUE (settings.open (folder.getChildFile ("Varn.settings"), error)) << error;
        ASSERT_TRUE (settings.checkWritable());
        settings.setValue ("timeUnit", 3);
        ASSERT_TRUE (settings.save());
        ASSERT_TRUE (folder.deleteRecursively());
        ASSERT_TRUE (folder.replaceWithText ("a file"));
        settings.setValue ("timeUnit", 4);
        EXPECT_FALSE (settings.save());
        EXPECT_EQ (told, 1);
        settings.setValue ("timeUnit", 5);
        EXPECT_FALSE (settings.saveIfNeeded());
        EXPECT_EQ (told, 1);
        EXPECT_EQ (folder.loadFileAsString(), "a file");
    }
}
