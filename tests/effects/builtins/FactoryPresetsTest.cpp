/*
 * Holds the preset files of three built-in effects against the effects themselves and against
 * lists kept here. The first test reads each XML file, creates the effect of the same name and
 * checks every setting against the live parameter's range, then compares preset names and ids as
 * whole ordered lists. The second test picks out a few presets by name and checks chosen values.
 * Adding, renaming or reordering a preset or a parameter therefore means changing these lists too.
 */
#include "effects/builtins/BuiltInPlugin.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <map>

namespace varn
{
    namespace
    {
        // Reads from the source tree, with the effect's identifier as the file name. The result is
        // null when the file is missing or is not valid XML, so callers assert on it before use.
        std::unique_ptr<juce::XmlElement> readPresets (const juce::String& identifier)
        {
            return juce::parseXML (juce::File (test::sourceFolder()).getChildFile ("resources/presets").getChildFile (identifier + ".xml"));
        }

        // Builds ids band by band, with the suffixes in the given order inside each band: two
        // bands with "Freq" and "Q" give b1Freq, b1Q, b2Freq, b2Q. The order counts, because the
        // ids are compared as a list.
        juce::StringArray bandIds (int bands, const juce::StringArray& suffixes)
        {
            juce::StringArray ids;
            for (int n = 1; n <= bands; ++n)
                for (const auto& s : suffixes)
                    ids.add ("b" + juce::String (n) + s);
            return ids;
        }

        // The ids a Kelvane preset must hold, in file order: 9 + 0 + 3 = 12 for one band and 27 +
        // 2 + 3 = 32 for three. The level parameters "levelIn" and "output" are not among them, so
        // a preset that set either would fail.
        juce::StringArray kelvaneIds (int bands)
        {
            auto ids = bandIds (bands, { "Threshold", "Ratio", "MaxComp", "Gain", "Attack", "Release", "Knee", "Bypass", "Solo" });
            // A crossover lies between two neighbouring bands, so there is one fewer than there
            // are bands, and none for a single band.
            for (int i = 1; i < bands; ++i)
                ids.add ("x" + juce::String (i) + "Freq");
            ids.addArray ({ "autoGain", "softClip", "ceiling" });
            return ids;
        }

        // Collects a preset's settings by id. If an id occurs twice the later value wins silently,
        // but the ordered comparison in the first test would catch the repeat.
        std::map<juce::String, double> valuesOf (const juce::XmlElement& preset)
        {
            std::map<juce::String, double> values;
            for (auto* setting : preset.getChildWithTagNameIterator ("Setting"))
                values[setting->getStringAttribute ("id")] = setting->getDoubleAttribute ("value");
            return values;
        }

        // Returns the first preset with this name, or null. The pointer refers into the document,
        // which must stay alive while it is used.
        const juce::XmlElement* findPreset (const juce::XmlElement& document, const juce::String& name)
        {
            for (auto* preset : document.getChildWithTagNameIterator ("VarnPluginSettings"))
                if (preset->getStringAttribute ("name") == name)
                    return preset;
            return nullptr;
        }

        // Checks just the ids it is given and lets a preset hold others. A failed ASSERT leaves
        // this function only, so the calling test goes on to its next preset.
        void expectValues (const juce::XmlElement* preset, const std::map<juce::String, double>& expected)
        {
            ASSERT_NE (preset, nullptr);
            const auto values = valuesOf (*preset);
            for (const auto& [id, value] : expected)
            {
                // Must stop here when the id is absent, since at would throw on a missing key.
                ASSERT_TRUE (values.count (id)) << id;
                EXPECT_DOUBLE_EQ (values.at (id), value) << preset->getStringAttribute ("name") << ": " << id;
            }
        }
    }

    TEST (FactoryPresets, EachFileListsItsPresetsSettingExactlyTheirParametersWithinRange)
    {
        struct Case
        {
            const char* identifier;
            juce::StringArray names;
            juce::StringArray ids;
        };
        const Case cases[] = {
            { "Brimtone-6",
              { "Bass Boost", "Loud", "Super Loud", "Double Low Cut", "DeNoiser", "Comb Filter", "Phony",
                "RIAA Phono Compensation", "Acoustic Guitar/Add Body", "Acoustic Guitar/Add Bottom", "Acoustic Guitar/Big",
                "Acoustic Guitar/Bright", "Acoustic Guitar/Clean up", "Acoustic Piano/Air", "Acoustic Piano/Big and Clean",
                "Acoustic Piano/Detail", "Acoustic Piano/Fullness", "Drums/Kick/Attack", "Drums/Kick/Cut Mud",
                "Drums/Kick/Less Boxy", "Drums/Kick/The Kick", "Drums/Kick/Thump", "Drums/Kick/Vintage",
                "Drums/Overheads/Air", "Drums/Overheads/Brighten Cymbals", "Drums/Overheads/Cut Mud", "Drums/Snare/Air",
                "Drums/Snare/Bright and Clear", "Drums/Snare/Crack", "Drums/Snare/Crisp", "Drums/Snare/Fat",
                "Drums/Snare/Wood", "Mud Sucker", "Vocal/Air", "Vocal/Presence" },
              bandIds (6, { "Shape", "Freq", "Gain", "Q", "Bypass" }) },
            { "Kelvane-1",
              { "Mastering Soft", "Mastering Firm", "Mastering Fat", "Soft Clip", "Vocal", "Voiceover", "Crunch",
                "Elec. Guitar", "Bass Guitar", "Drums", "Bouncy", "Pump 1", "Pump 2", "Pump 3", "Punchy Pumper",
                "Stereo Leveler" },
              kelvaneIds (1) },
            { "Kelvane-3",
              { "Basic", "Hard", "Lo Comp Hi Limit", "Ramp", "Voice", "Mix Bus Compressor" },
              kelvaneIds (3) },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.identifier);
            const auto document = readPresets (c.identifier);
            ASSERT_NE (document, nullptr);
            EXPECT_TRUE (document->hasTagName ("VarnPluginPresets"));
            EXPECT_EQ (document->getStringAttribute ("plugin"), c.identifier);
            EXPECT_EQ (document->getStringAttribute ("source"), "Varn 7.1");

            // The ranges come from a real instance, so narrowing a parameter in the effect makes
            // this test point at the presets that no longer fit.
            const auto effect = BuiltInPlugin::create (c.identifier);
            ASSERT_NE (effect, nullptr);

            juce::StringArray names;
            for (auto* preset : document->getChildWithTagNameIterator ("VarnPluginSettings"))
            {
                const auto name = preset->getStringAttribute ("name");
                names.add (name);

                juce::StringArray ids;
                for (auto* setting : preset->getChildWithTagNameIterator ("Setting"))
                {
                    const auto id = setting->getStringAttribute ("id");
                    ids.add (id);

                    // A decimal number in the parameter's own units, inside its range; switches
                    // and shapes are whole numbers.
                    const auto text = setting->getStringAttribute ("value");
                    // The text is checked before it is converted, because getDoubleValue turns a
                    // word into 0 and ignores a unit after the number. "on", "5 dB" and "1e3" are
                    // all refused here.
                    ASSERT_TRUE (text.containsOnly ("-.0123456789") && text.isNotEmpty()) << name << ": " << id << " = " << text;
                    // The range holds floats, so the value must be one as well. As a double, 0.05
                    // is slightly smaller than 0.05f and would fall below a range that starts
                    // there.
                    const auto value = (float) text.getDoubleValue();
                    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (effect->parameters.getParameter (id));
                    // An id the effect does not know gives null, which would otherwise be
                    // dereferenced for its range.
                    ASSERT_NE (parameter, nullptr) << name << ": " << id;
                    const auto& range = parameter->getNormalisableRange();
                    EXPECT_TRUE (value >= range.start && value <= range.end) << name << ": " << id << " = " << value;
                    const bool whole = dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr
                                    || dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr;
                    // Continuous parameters pass at once. For a switch or a choice, 5 passes and
                    // 5.5 does not.
                    EXPECT_TRUE (! whole || value == std::round (value)) << name << ": " << id;
                }
                // Comparing the whole list covers missing, extra, repeated and misplaced ids
                // together, so a preset has to set every listed parameter and cannot lean on
                // defaults.
                EXPECT_EQ (ids, c.ids) << name;
            }
            EXPECT_EQ (names, c.names);
        }
    }

    TEST (FactoryPresets, TheGivenRowsHoldTheirValues)
    {
        const auto brimtone = readPresets ("Brimtone-6");
        ASSERT_NE (brimtone, nullptr);
        // Two of the six bands do the work, so the other four are checked for being bypassed as
        // well.
        expectValues (findPreset (*brimtone, "Double Low Cut"),
                      { { "b1Shape", 5 }, { "b1Freq", 40 }, { "b1Q", 0.7 }, { "b2Shape", 5 }, { "b2Freq", 60 }, { "b2Q", 1.2 },
                        { "b1Bypass", 0 }, { "b2Bypass", 0 }, { "b3Bypass", 1 }, { "b4Bypass", 1 }, { "b5Bypass", 1 }, { "b6Bypass", 1 } });
        // Here the four bands beside b4 and b5 are held to shape 0, and their bypass is not looked
        // at.
        expectValues (findPreset (*brimtone, "RIAA Phono Compensation"),
                      { { "b4Shape", 2 }, { "b4Freq", 730 }, { "b4Gain", 21.4 }, { "b4Q", 0.05 },
                        { "b5Shape", 3 }, { "b5Freq", 1940 }, { "b5Gain", -22 }, { "b5Q", 0.11 },
                        { "b1Shape", 0 }, { "b2Shape", 0 }, { "b3Shape", 0 }, { "b6Shape", 0 } });

        const auto kelvane1 = readPresets ("Kelvane-1");
        ASSERT_NE (kelvane1, nullptr);
        expectValues (findPreset (*kelvane1, "Vocal"),
                      { { "b1Threshold", 0 }, { "b1Ratio", 2 }, { "b1MaxComp", 12 }, { "b1Gain", 0 }, { "b1Attack", 5 },
                        { "b1Release", 50 }, { "b1Knee", 1.8 }, { "softClip", 1 }, { "ceiling", 0 } });

        const auto kelvane3 = readPresets ("Kelvane-3");
        ASSERT_NE (kelvane3, nullptr);
        // Starts with the two crossovers, and the loop adds seven values for each band, which
        // makes 23 in all. Bypass and Solo are left unchecked.
        std::map<juce::String, double> basic { { "x1Freq", 125 }, { "x2Freq", 4500 } };
        const double thresholds[] = { -37, -24, -38 }, attacks[] = { 35, 16, 5 }, releases[] = { 41, 25, 10 };
        for (int n = 1; n <= 3; ++n)
        {
            const auto b = "b" + juce::String (n);
            basic[b + "Ratio"] = 2;
            basic[b + "MaxComp"] = 8;
            basic[b + "Gain"] = 4;
            basic[b + "Knee"] = 1.5;
            // Ids count from 1 and the arrays from 0, so b2 gets -24, 16 and 25.
            basic[b + "Threshold"] = thresholds[n - 1];
            basic[b + "Attack"] = attacks[n - 1];
            basic[b + "Release"] = releases[n - 1];
        }
        expectValues (findPreset (*kelvane3, "Basic"), basic);
    }
}
