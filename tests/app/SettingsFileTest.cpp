#include <gtest/gtest.h>

#include "app/SettingsFile.h"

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
