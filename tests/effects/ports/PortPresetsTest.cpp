/*
 * Checks the preset documents of six ports against the ports themselves. Each document is read
 * from the source tree and compared with the copy built into the program, then its preset names,
 * setting ids and values are held against a newly created port's parameters. One Vocoder preset is
 * also checked value by value.
 */
#include "PortTestSupport.h"
#include "TestPaths.h"

#include "resources/VarnPresets.h"

namespace varn::test
{
    namespace
    {
        /** The embedded document of a port, checked against its file in the source tree. */
        std::unique_ptr<juce::XmlElement> readPresets (const juce::String& port)
        {
            auto file = juce::File (test::sourceFolder()).getChildFile ("resources/presets").getChildFile (port + ".xml");
            int size = 0;
            // Spaces become underscores and the extension a suffix, so "mda Detune" is looked up
            // as "mda_Detune_xml".
            auto* text = VarnPresets::getNamedResource ((port.replaceCharacter (' ', '_') + "_xml").toRawUTF8(), size);
            // The null test has to come first, since the text is read next. ADD_FAILURE records
            // the mismatch and goes on, so the document's contents are still checked.
            if (text == nullptr || juce::String::fromUTF8 (text, size) != file.loadFileAsString())
                ADD_FAILURE() << port << " is not among the embedded presets as it is in " << file.getFullPathName();
            // Parsed from the file, not from the embedded text. The result is null if the file is
            // missing or is not valid XML.
            return juce::parseXML (file);
        }

        // Gives the first preset of that name, or null. The pointer belongs to the document and is
        // valid only as long as it lives.
        const juce::XmlElement* findPreset (const juce::XmlElement& document, const juce::String& name)
        {
            for (auto* preset : document.getChildWithTagNameIterator ("VarnPluginSettings"))
                if (preset->getStringAttribute ("name") == name)
                    return preset;
            return nullptr;
        }
    }

    // The six ports' built-in presets: names in order, and every setting one of the port's own
    // parameters (never a level), inside its range.
    TEST (PortPresets, DocumentsHoldThePortsOwnSettings)
    {
        // The first Splitter preset has a division slash (U+2215) between its words.
        const juce::String splitterFirst = juce::CharPointer_UTF8 ("Frequency\xe2\x88\x95Level Splitter");

        struct Document { const char* port; juce::StringArray names; };
        const Document documents[] = {
            { "mda Detune", { "Stereo Detune", "Symphonic", "Out Of Tune" } },
            { "mda Leslie", { "Leslie Simulator", "Slow", "Fast" } },
            { "mda ThruZero", { "Thru-Zero Flanger", "Phase Canceller", "Chorus Doubler", "Mad Modulator" } },
            { "mda Vocoder", { "Vocoder", "16 Band Vocoder", "Old Vocoder", "Choral Vocoder", "Pad Vocoder" } },
            { "mda Splitter", { splitterFirst, "Pass Peaks Only", "Stereo Crossover" } },
            { "mda Loudness", { "Equal Loudness Contours" } },
        };

        for (auto& d : documents)
        {
            SCOPED_TRACE (d.port);
            auto xml = readPresets (d.port);
            ASSERT_NE (xml, nullptr);
            EXPECT_TRUE (xml->hasTagName ("VarnPluginPresets"));
            EXPECT_EQ (xml->getStringAttribute ("plugin"), d.port);
            EXPECT_EQ (xml->getStringAttribute ("source"), "mda");

            juce::StringArray names;
            // Never prepared for playback: only its parameters and their ranges are needed.
            auto port = MdaPlugin::create (d.port);
            for (auto* preset : xml->getChildWithTagNameIterator ("VarnPluginSettings"))
            {
                names.add (preset->getStringAttribute ("name"));
                for (auto* setting : preset->getChildWithTagNameIterator ("Setting"))
                {
                    auto id = setting->getStringAttribute ("id");
                    // The range's ends are floats, so the value is rounded to float before it is
                    // compared. Otherwise a value at the very end could fail: 0.1 as a double is
                    // slightly less than 0.1f.
                    auto value = (float) setting->getDoubleAttribute ("value");
                    auto* p = port->parameters.getParameter (id);
                    // An unknown id gives null, and the range is read through this pointer, so the
                    // test has to stop here.
                    ASSERT_NE (p, nullptr) << id;
                    EXPECT_TRUE (id != "levelIn" && id != "levelOut") << id;
                    // Values are compared with start and end directly, so the documents hold them
                    // in the parameter's own units and not as 0 to 1.
                    auto& range = p->getNormalisableRange();
                    EXPECT_GE (value, range.start) << id;
                    EXPECT_LE (value, range.end) << id;
                }
            }
            // Compares length and order too, so a missing, extra or moved preset fails.
            EXPECT_EQ (names, d.names);
        }

        auto vocoder = readPresets ("mda Vocoder");
        auto* old = findPreset (*vocoder, "Old Vocoder");
        ASSERT_NE (old, nullptr);
        struct Value { const char* id; double value; };
        for (auto v : { Value { "modIn", 0 }, Value { "hiThru", 0 }, Value { "hiBand", 0 }, Value { "envelope", 0.16 },
                        Value { "q", 55 }, Value { "midFreq", 0.5 }, Value { "quality", 0 } })
        {
            // Finds the first child with this id, so a setting listed twice is checked only once.
            auto* setting = old->getChildByAttribute ("id", v.id);
            ASSERT_NE (setting, nullptr) << v.id;
            EXPECT_DOUBLE_EQ (setting->getDoubleAttribute ("value"), v.value) << v.id;
        }
        EXPECT_EQ (old->getChildByAttribute ("id", "output"), nullptr); // left to its default
    }
}
