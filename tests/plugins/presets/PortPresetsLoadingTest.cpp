#include "plugins/PluginPresets.h"

#include "effects/builtins/BuiltInPlugin.h"
#include "plugins/BuiltInEffects.h"
#include "resources/VarnPresets.h"

#include <gtest/gtest.h>

#include <map>

namespace varn::test
{
    namespace
    {
        std::unique_ptr<juce::XmlElement> embeddedDocument (const juce::String& port)
        {
            int size = 0;
            auto* text = VarnPresets::getNamedResource ((port.replaceCharacter (' ', '_') + "_xml").toRawUTF8(), size);
            return text == nullptr ? nullptr : juce::parseXML (juce::String::fromUTF8 (text, size));
        }

        /** Moves a parameter well away from its default, to a value a preset is unlikely to hold. */
        void disturb (juce::RangedAudioParameter& p)
        {
            const auto d = p.getDefaultValue();
            p.setValueNotifyingHost (d < 0.5f ? 0.83f : 0.17f);
        }
    }

    // Every preset of the six ports loads: the values it lists are set, everything else but the
    // host's levels goes back to its default, and those levels stay where the user put them.
    TEST (PortPresetsLoading, AllNineteenLoadWithDefaultsForTheRestAndTheLevelsKept)
    {
        BuiltInPlugin::installInPluginHosting();
        int loaded = 0;

        for (auto port : { "mda Detune", "mda Leslie", "mda Loudness", "mda Splitter", "mda ThruZero", "mda Vocoder" })
        {
            auto document = embeddedDocument (port);
            ASSERT_NE (document, nullptr) << port;

            for (auto* preset : document->getChildWithTagNameIterator ("VarnPluginSettings"))
            {
                const auto name = preset->getStringAttribute ("name");
                SCOPED_TRACE (juce::String (port) + " / " + name);
                auto effect = BuiltInPlugin::create (port);
                ASSERT_NE (effect, nullptr);
                EXPECT_TRUE (PluginPresets::getBuiltInNames (effect->getPluginDescription()).contains (name));

                // The host's levels; a port's own Output is one of its settings.
                auto levelIds = BuiltInEffects::getLevelIds (*effect);
                EXPECT_TRUE (levelIds.contains ("levelIn"));
                levelIds.removeString ("output");

                std::map<juce::String, float> levelsBefore;
                for (auto* p : effect->getParameters())
                    if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p))
                    {
                        disturb (*r);
                        if (levelIds.contains (r->paramID))
                            levelsBefore[r->paramID] = r->getValue();
                    }

                ASSERT_TRUE (PluginPresets::loadBuiltIn (*effect, name));
                ++loaded;

                std::map<juce::String, double> listed;
                for (auto* setting : preset->getChildWithTagNameIterator ("Setting"))
                    listed[setting->getStringAttribute ("id")] = setting->getDoubleAttribute ("value");

                for (auto* p : effect->getParameters())
                {
                    auto* r = dynamic_cast<juce::RangedAudioParameter*> (p);
                    ASSERT_NE (r, nullptr);
                    if (levelIds.contains (r->paramID))
                        EXPECT_EQ (r->getValue(), levelsBefore[r->paramID]) << r->paramID;
                    else if (auto found = listed.find (r->paramID); found != listed.end())
                        EXPECT_NEAR (r->getValue(), r->convertTo0to1 ((float) found->second), 1.0e-5f) << r->paramID;
                    else
                        EXPECT_NEAR (r->getValue(), r->getDefaultValue(), 1.0e-6f) << r->paramID;
                }
            }
        }
        EXPECT_EQ (loaded, 19);
    }

    // The Vocoder's own Output is its output level (it has no "levelOut"), but it is one of its
    // settings: a preset that leaves it out resets it to 0 dB. The host's input level stays.
    TEST (PortPresetsLoading, OldVocoderResetsTheVocodersOutput)
    {
        BuiltInPlugin::installInPluginHosting();
        auto vocoder = BuiltInPlugin::create ("mda Vocoder");
        ASSERT_NE (vocoder, nullptr);
        EXPECT_EQ (BuiltInEffects::getLevelIds (*vocoder), juce::StringArray ({ "levelIn", "output" }));

        vocoder->set ("output", 6.0f);
        vocoder->set ("levelIn", -3.0f);
        vocoder->set ("hiThru", 0.7f);
        vocoder->set ("hiBand", 0.9f);
        vocoder->set ("midFreq", 0.1f);
        ASSERT_TRUE (PluginPresets::loadBuiltIn (*vocoder, "Old Vocoder"));
        EXPECT_NEAR (vocoder->get ("hiThru"), 0.0f, 1.0e-5f);
        EXPECT_NEAR (vocoder->get ("hiBand"), 0.0f, 1.0e-5f);
        EXPECT_NEAR (vocoder->get ("midFreq"), 0.5f, 1.0e-5f);
        EXPECT_NEAR (vocoder->get ("output"), 0.0f, 1.0e-4f);
        EXPECT_NEAR (vocoder->get ("levelIn"), -3.0f, 1.0e-4f);

        // The same for every port whose presets leave its own Output out.
        for (auto [port, preset] : { std::pair { "mda Detune", "Symphonic" }, { "mda Leslie", "Slow" },
                                     { "mda Splitter", "Stereo Crossover" } })
        {
            auto effect = BuiltInPlugin::create (port);
            ASSERT_NE (effect, nullptr) << port;
            juce::RangedAudioParameter* output = nullptr;
            for (auto* p : effect->getParameters())
                if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p); r != nullptr && r->paramID == "output")
                    output = r;
            ASSERT_NE (output, nullptr) << port;
            output->setValueNotifyingHost (output->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
            ASSERT_TRUE (PluginPresets::loadBuiltIn (*effect, preset)) << port;
            EXPECT_NEAR (output->getValue(), output->getDefaultValue(), 1.0e-6f) << port;
        }

        // The Splitter's first name keeps its division slash, so it is no menu folder.
        auto splitter = BuiltInPlugin::create ("mda Splitter");
        const auto first = PluginPresets::getBuiltInNames (splitter->getPluginDescription())[0];
        EXPECT_EQ (first, juce::String (juce::CharPointer_UTF8 ("Frequency\xe2\x88\x95Level Splitter")));
        EXPECT_FALSE (first.containsChar ('/'));
    }
}
