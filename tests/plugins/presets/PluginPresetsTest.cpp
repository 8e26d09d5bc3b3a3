/*
 * Checks that an effect's settings survive being saved to a file and loaded again, and that the
 * presets shipped for built-in effects load by name. Each test makes an effect, moves its
 * parameters to known values, hands the effect or its description to the static PluginPresets
 * functions, and then reads back the file or the parameters. The folder these functions write to
 * is shared static state, so the fixture points it at its own folder before each test and clears
 * it afterwards. Two rules recur: a load keeps the user's input and output levels, and a refused
 * load changes nothing.
 */
#include "plugins/PluginPresets.h"

#include "effects/builtins/BuiltInPlugin.h"
#include "plugins/BuiltInEffects.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace varn::test
{
    namespace
    {
        class PluginPresetsTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                // Comes before any effect is made. It runs again for each test in the same
                // process, so repeated calls must do no harm.
                BuiltInPlugin::installInPluginHosting();
                PluginPresets::setRootForTesting (root.get());
            }
            // gtest calls this before the fixture's members are destroyed, so the static root
            // stops naming the folder while its owner still exists.
            void TearDown() override { PluginPresets::setRootForTesting ({}); }

            static std::unique_ptr<BuiltInPlugin> make (const juce::String& name)
            {
                // An ASSERT macro can't be used in a function that returns a value, so an unknown
                // name is recorded as a failure and null still goes back to the caller.
                auto effect = BuiltInPlugin::create (name);
                EXPECT_NE (effect, nullptr) << name;
                return effect;
            }

            // gtest builds a new fixture for every test, so settings saved by one test are not
            // listed in another.
            TempFolder root;
        };

        /** The value a parameter shows, in its own units. */
        float realValue (BuiltInPlugin& effect, const juce::String& id)
        {
            // The stored value is normalised to 0..1, and the parameter's own range turns it back
            // into its units. The id must exist, since an unknown one gives a null pointer.
            auto* p = effect.parameters.getParameter (id);
            return p->convertFrom0to1 (p->getValue());
        }

        /** An effect named like mda Loudness that lacks its "link", so that preset's settings
            name a parameter it does not have. */
        class LinklessLoudness final : public BuiltInPlugin
        {
        public:
            // The name is what ties this effect to the real one's presets. The layout is static
            // because it is needed before the base class has been built.
            LinklessLoudness() : BuiltInPlugin ("mda Loudness", layout()) {}

            static ParameterLayout layout()
            {
                ParameterLayout l;
                l.add (number ("loudness", "Loudness", { -20.0f, 20.0f }, 2.0f, "dB", 1));
                l.add (number ("output", "Output", { -60.0f, 60.0f }, 0.0f, "dB", 1));
                return l;
            }
            void prepareToPlay (double, int) override {}
            void releaseResources() override {}
            void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        };
    }

    TEST_F (PluginPresetsTest, SavedFilesHoldTheFourAttributesInOrderWithCrlfLines)
    {
        auto kelvane = make ("Kelvane-1");
        EXPECT_EQ (PluginPresets::getFolder (kelvane->getPluginDescription()), root.file ("Kelvane-1 (Varn)"));

        juce::String error;
        // The spaces around the name are trimmed, both in the file name and in the "name"
        // attribute checked below.
        ASSERT_TRUE (PluginPresets::save (*kelvane, "  Warm  ", error)) << error;
        const auto file = root.file ("Kelvane-1 (Varn)").getChildFile ("Warm.varnsettings");
        ASSERT_TRUE (file.existsAsFile());

        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
        // With each CRLF pair taken out, a newline that is left had no carriage return before it:
        // "a\r\nb\n" would become "ab\n" and fail.
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

        auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("VarnPluginSettings"));
        ASSERT_EQ (xml->getNumAttributes(), 4);
        // Attributes are read by index, so this pins their order in the file as well as their
        // names.
        const char* order[] = { "name", "plugin", "pluginName", "saved" };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (xml->getAttributeName (i), order[i]);
        EXPECT_EQ (xml->getStringAttribute ("name"), "Warm");
        EXPECT_EQ (xml->getStringAttribute ("plugin"), kelvane->getPluginDescription().createIdentifierString());
        EXPECT_EQ (xml->getStringAttribute ("pluginName"), "Kelvane-1");
        // A text that is not a valid ISO 8601 time parses to 0 ms, so a positive value shows that
        // the stamp could be read.
        EXPECT_TRUE (juce::Time::fromISO8601 (xml->getStringAttribute ("saved")).toMilliseconds() > 0);
        // The byte count, a dot, then the state itself.
        EXPECT_TRUE (xml->getChildElementAllSubText ("State", {}).matchesWildcard ("*.*", false));

        // An empty name and a folder that cannot be made give their messages.
        EXPECT_FALSE (PluginPresets::save (*kelvane, "   ", error));
        EXPECT_EQ (error, "The settings need a name.");
        // A plain file stands where the root folder should be, so no plug-in folder can be made
        // beneath it.
        root.file ("blocker").replaceWithText ("a file, not a folder");
        PluginPresets::setRootForTesting (root.file ("blocker"));
        EXPECT_FALSE (PluginPresets::save (*kelvane, "Warm", error));
        EXPECT_EQ (error, "Varn couldn't save the settings in " + root.file ("blocker").getChildFile ("Kelvane-1 (Varn)").getFullPathName() + ".");
    }

    TEST_F (PluginPresetsTest, NamesAreListedAsTypedInNaturalOrder)
    {
        auto brimtone = make ("Brimtone-6");
        const auto description = brimtone->getPluginDescription();
        juce::String error;
        // Saved out of order on purpose. A slash can't stand in a file name, so the third name can
        // only be listed as typed if it is read from the "name" attribute.
        for (auto name : { "Vocal 10", "Vocal 9", "Live/Loud: hot?", "alpha" })
            ASSERT_TRUE (PluginPresets::save (*brimtone, name, error)) << error;

        // A file without a "name" goes by its file name; one that does not parse is left out.
        const auto folder = PluginPresets::getFolder (description);
        folder.getChildFile ("Untitled.varnsettings").replaceWithText ("<VarnPluginSettings/>");
        folder.getChildFile ("Broken.varnsettings").replaceWithText ("not settings at all");
        // The content would do, but the extension is wrong, so "Other" must not be listed.
        folder.getChildFile ("Other.txt").replaceWithText ("<VarnPluginSettings name=\"Other\"/>");

        // Natural order compares the numbers as numbers: 9 comes before 10, where plain text order
        // would put "Vocal 10" first because '1' sorts before '9'.
        EXPECT_EQ (PluginPresets::getNames (description).joinIntoString ("|"), "alpha|Live/Loud: hot?|Untitled|Vocal 9|Vocal 10");

        EXPECT_TRUE (PluginPresets::remove (description, "Live/Loud: hot?"));
        // The first call deleted the file, so the second finds nothing and says so. Four of the
        // five names are left.
        EXPECT_FALSE (PluginPresets::remove (description, "Live/Loud: hot?"));
        EXPECT_EQ (PluginPresets::getNames (description).size(), 4);
    }

    TEST_F (PluginPresetsTest, LoadingRestoresTheStateButKeepsTheLevels)
    {
        auto kelvane = make ("Kelvane-1");
        kelvane->set ("b1Threshold", -30.0f);
        kelvane->set ("levelIn", 6.0f);
        kelvane->set ("output", -4.0f);
        juce::String error;
        ASSERT_TRUE (PluginPresets::save (*kelvane, "Firm", error)) << error;

        // All three now differ from the saved values, so the load must bring the threshold back to
        // -30 while the levels stay at -7.5 and 3.2 rather than return to 6 and -4.
        kelvane->set ("b1Threshold", -10.0f);
        kelvane->set ("levelIn", -7.5f);
        kelvane->set ("output", 3.2f);
        // Kept in normalised form so that the comparison can be exact, with no rounding from a
        // conversion to decibels and back.
        const auto levelIn = kelvane->parameters.getParameter ("levelIn")->getValue();
        const auto output = kelvane->parameters.getParameter ("output")->getValue();

        ASSERT_TRUE (PluginPresets::load (*kelvane, "Firm"));
        EXPECT_FLOAT_EQ (kelvane->get ("b1Threshold"), -30.0f);
        EXPECT_EQ (kelvane->parameters.getParameter ("levelIn")->getValue(), levelIn);
        EXPECT_EQ (kelvane->parameters.getParameter ("output")->getValue(), output);
    }

    TEST_F (PluginPresetsTest, FilesOfTheSameNameInAnotherFormatLoadButForeignOrDamagedOnesDoNot)
    {
        auto kelvane = make ("Kelvane-1");
        const auto folder = PluginPresets::getFolder (kelvane->getPluginDescription());
        kelvane->set ("b1Ratio", 8.0f);
        juce::String error;
        ASSERT_TRUE (PluginPresets::save (*kelvane, "Source", error)) << error;
        auto xml = juce::parseXML (folder.getChildFile ("Source.varnsettings"));
        ASSERT_NE (xml, nullptr);
        kelvane->set ("b1Ratio", 2.0f);

        // A null field leaves that part of the saved file as it was.
        struct Case { const char* name; const char* plugin; const char* pluginName; const char* tag; const char* state; bool loads; };
        // Either the identifier or the plug-in name is enough for a match: the first row has only
        // the name right, the second only the identifier, and the third neither. The last two
        // belong to this plug-in but have a wrong root tag or an unreadable state.
        const Case cases[] = {
            { "Other format", "VST3-Kelvane-1-1a2b3c4d-5e6f7a8b", "Kelvane-1", "VarnPluginSettings", nullptr, true },
            { "Same plug-in", nullptr, "Renamed", "VarnPluginSettings", nullptr, true },
            { "Foreign", "VST3-Other-1-2-3", "Other", "VarnPluginSettings", nullptr, false },
            { "Wrong root", nullptr, nullptr, "Settings", nullptr, false },
            { "Bad state", nullptr, nullptr, "VarnPluginSettings", "not base64 at all", false },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Each case alters a fresh copy, so one case's changes don't reach the next.
            juce::XmlElement copy (*xml);
            copy.setTagName (c.tag);
            if (c.plugin != nullptr)
                copy.setAttribute ("plugin", c.plugin);
            if (c.pluginName != nullptr)
                copy.setAttribute ("pluginName", c.pluginName);
            // The state is held in a text node inside "State", and setText works only on such a
            // node.
            if (c.state != nullptr)
                copy.getChildByName ("State")->getFirstChildElement()->setText (c.state);
            // The copy's "name" attribute still says "Source", so the load below has to find it by
            // its file name.
            ASSERT_TRUE (copy.writeTo (folder.getChildFile (juce::String (c.name) + ".varnsettings")));

            // Starting from 2 tells the outcomes apart: a load brings the saved 8, and a refusal
            // must leave 2.
            kelvane->set ("b1Ratio", 2.0f);
            EXPECT_EQ (PluginPresets::load (*kelvane, c.name), c.loads);
            EXPECT_FLOAT_EQ (kelvane->get ("b1Ratio"), c.loads ? 8.0f : 2.0f);
        }
        EXPECT_FALSE (PluginPresets::load (*kelvane, "Never saved"));
    }

    TEST_F (PluginPresetsTest, BrimtoneListsItsThirtyFivePresetsAndLoadsOneAsGiven)
    {
        auto brimtone = make ("Brimtone-6");
        const juce::StringArray expectedNames {
            "Bass Boost", "Loud", "Super Loud", "Double Low Cut", "DeNoiser", "Comb Filter", "Phony",
            "RIAA Phono Compensation", "Acoustic Guitar/Add Body", "Acoustic Guitar/Add Bottom", "Acoustic Guitar/Big",
            "Acoustic Guitar/Bright", "Acoustic Guitar/Clean up", "Acoustic Piano/Air", "Acoustic Piano/Big and Clean",
            "Acoustic Piano/Detail", "Acoustic Piano/Fullness", "Drums/Kick/Attack", "Drums/Kick/Cut Mud",
            "Drums/Kick/Less Boxy", "Drums/Kick/The Kick", "Drums/Kick/Thump", "Drums/Kick/Vintage", "Drums/Overheads/Air",
            "Drums/Overheads/Brighten Cymbals", "Drums/Overheads/Cut Mud", "Drums/Snare/Air", "Drums/Snare/Bright and Clear",
            "Drums/Snare/Crack", "Drums/Snare/Crisp", "Drums/Snare/Fat", "Drums/Snare/Wood", "Mud Sucker", "Vocal/Air",
            "Vocal/Presence"
        };
        // Joined into one string, the lists are compared in order too, which is not alphabetical
        // here: "Loud" comes before "Double Low Cut".
        EXPECT_EQ (PluginPresets::getBuiltInNames (brimtone->getPluginDescription()).joinIntoString ("|"),
                   expectedNames.joinIntoString ("|"));

        brimtone->set ("input", -3.0f);
        brimtone->set ("output", 4.5f);
        // The preset expects 0 for this gain, so a load that skipped it would leave 6 and fail.
        brimtone->set ("b3Gain", 6.0f);
        ASSERT_TRUE (PluginPresets::loadBuiltIn (*brimtone, "Double Low Cut"));

        const std::map<juce::String, float> expected {
            { "b1Shape", 5 }, { "b1Freq", 40 }, { "b1Q", 0.7f }, { "b1Bypass", 0 },
            { "b2Shape", 5 }, { "b2Freq", 60 }, { "b2Q", 1.2f },
            { "b3Shape", 1 }, { "b3Gain", 0 }, { "b3Bypass", 1 }, { "b6Freq", 7455.2f },
        };
        // The tolerance grows with the value: about 7.46 for 7455.2, 0.0401 for 40. The fixed part
        // leaves a little room where the expected value is 0.
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (realValue (*brimtone, id), value, value * 1.0e-3f + 1.0e-4f) << id;
        EXPECT_NEAR (brimtone->get ("input"), -3.0f, 1.0e-4f);
        EXPECT_NEAR (brimtone->get ("output"), 4.5f, 1.0e-4f);

        // Not a built-in, or no such preset: nothing.
        EXPECT_FALSE (PluginPresets::loadBuiltIn (*brimtone, "Triple Low Cut"));
        juce::PluginDescription hosted = brimtone->getPluginDescription();
        // Only the format differs from the built-in's description, so a hosted plug-in with the
        // same name gets none of its presets.
        hosted.pluginFormatName = "VST3";
        EXPECT_TRUE (PluginPresets::getBuiltInNames (hosted).isEmpty());
        auto noPresets = make ("mda Overdrive");
        EXPECT_TRUE (PluginPresets::getBuiltInNames (noPresets->getPluginDescription()).isEmpty());
        EXPECT_FALSE (PluginPresets::loadBuiltIn (*noPresets, "Double Low Cut"));
    }

    TEST_F (PluginPresetsTest, KelvaneFactoryPresetsResetWhatTheyDoNotNameAndKeepTheLevels)
    {
        for (auto name : { "Kelvane-1", "Kelvane-3" })
        {
            SCOPED_TRACE (name);
            auto effect = make (name);
            const auto presets = PluginPresets::getBuiltInNames (effect->getPluginDescription());
            const juce::StringArray one { "Mastering Soft", "Mastering Firm", "Mastering Fat", "Soft Clip", "Vocal", "Voiceover",
                                          "Crunch", "Elec. Guitar", "Bass Guitar", "Drums", "Bouncy", "Pump 1", "Pump 2",
                                          "Pump 3", "Punchy Pumper", "Stereo Leveler" };
            const juce::StringArray three { "Basic", "Hard", "Lo Comp Hi Limit", "Ramp", "Voice", "Mix Bus Compressor" };
            EXPECT_EQ (presets.joinIntoString ("|"), (juce::String (name) == "Kelvane-1" ? one : three).joinIntoString ("|"));
            for (const auto& preset : presets)
            {
                // Set again before each preset, so every load is checked by itself although the
                // effect is reused.
                effect->set ("levelIn", -5.0f);
                effect->set ("output", 2.5f);
                ASSERT_TRUE (PluginPresets::loadBuiltIn (*effect, preset)) << preset;
                EXPECT_NEAR (effect->get ("levelIn"), -5.0f, 1.0e-4f);
                EXPECT_NEAR (effect->get ("output"), 2.5f, 1.0e-4f);
            }
        }
    }

    TEST_F (PluginPresetsTest, APresetNamingAnUnknownParameterChangesNothing)
    {
        LinklessLoudness effect;
        effect.set ("loudness", -8.0f);
        effect.set ("output", 12.0f);
        // The preset must be found first, so that the refusal below comes from its settings and
        // not from a missing name.
        ASSERT_EQ (PluginPresets::getBuiltInNames (effect.getPluginDescription()), juce::StringArray ("Equal Loudness Contours"));
        EXPECT_FALSE (PluginPresets::loadBuiltIn (effect, "Equal Loudness Contours"));
        // Both parameters exist and could have been set before the unknown one was met, so this
        // rules out a half-applied preset.
        EXPECT_NEAR (effect.get ("loudness"), -8.0f, 1.0e-4f);
        EXPECT_NEAR (effect.get ("output"), 12.0f, 1.0e-4f);
    }
}
