/*
 * Tests the Kelvane effect in its one-band and three-band forms. Instances are made by name
 * through the built-in factory and then used as their concrete type. The tests follow a setting
 * from its parameter id, through conversion and text, to the settings structure the effect reads,
 * and on to saved state. The last one runs audio, where the input gain, the engine's delay and the
 * two peak meters have to act in a fixed order.
 */
#include "effects/builtins/KelvanePlugin.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Creates the effect by name and hands it over as its concrete type, or returns null if
        // the name is unknown or belongs to another kind of effect.
        std::unique_ptr<KelvanePlugin> makeKelvane (const juce::String& name)
        {
            auto effect = BuiltInPlugin::create (name);
            if (dynamic_cast<KelvanePlugin*> (effect.get()) == nullptr)
                return nullptr;
            // Ownership is released only after the type has been checked above. Releasing first
            // would leak an effect of the wrong kind.
            return std::unique_ptr<KelvanePlugin> (static_cast<KelvanePlugin*> (effect.release()));
        }

        // Lists the ids in the processor's own order, which is what the layout test compares.
        // Parameters that are not ranged have no such id and are passed over.
        juce::StringArray idsOf (const juce::AudioProcessor& processor)
        {
            juce::StringArray ids;
            for (auto* p : processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                    ids.add (ranged->getParameterID());
            return ids;
        }
    }

    TEST (KelvanePlugin, OneAndThreeBandsHaveTheirParametersInLayoutOrder)
    {
        auto one = makeKelvane ("kelvane-1");
        auto three = makeKelvane ("Kelvane-3");
        ASSERT_NE (one, nullptr);
        ASSERT_NE (three, nullptr);
        EXPECT_EQ (one->numBands, 1);
        EXPECT_EQ (three->numBands, 3);

        const juce::StringArray band { "Threshold", "Ratio", "MaxComp", "Gain", "Attack", "Release", "Knee", "Bypass", "Solo" };
        juce::StringArray expectedOne, expectedThree;
        for (auto& s : band)
            expectedOne.add ("b1" + s);
        for (int n = 1; n <= 3; ++n)
            for (auto& s : band)
                expectedThree.add ("b" + juce::String (n) + s);
        // The crossovers follow the last band and do not sit between the bands.
        expectedThree.addArray ({ "x1Freq", "x2Freq" });
        // Both forms end alike, giving 14 and 34 parameters. "levelIn" is last because the base
        // adds it after the effect's own, and there is no "levelOut" since "output" takes that
        // part.
        for (auto* list : { &expectedOne, &expectedThree })
            list->addArray ({ "output", "autoGain", "softClip", "ceiling", "levelIn" });

        EXPECT_EQ (idsOf (*one), expectedOne);
        EXPECT_EQ (idsOf (*three), expectedThree);

        // One band's names carry no band number.
        EXPECT_EQ (one->parameters.getParameter ("b1Attack")->getName (100), "Attack");
        EXPECT_EQ (three->parameters.getParameter ("b2Attack")->getName (100), "Band 2 Attack");
        EXPECT_EQ (three->parameters.getParameter ("x2Freq")->getName (100), "Crossover 2");
        EXPECT_EQ (three->get ("x1Freq"), 500.0f);
        EXPECT_EQ (three->get ("x2Freq"), 3000.0f);
        EXPECT_EQ (one->parameters.getParameter ("ceiling")->getName (100), "Digital Ceiling");

        // The faders: the base's input level (-12 … +12 dB) and the effect's own output.
        EXPECT_EQ (one->inputLevelId, "levelIn");
        EXPECT_EQ (one->outputLevelId, "output");
        auto* levelIn = dynamic_cast<juce::AudioParameterFloat*> (one->parameters.getParameter ("levelIn"));
        ASSERT_NE (levelIn, nullptr);
        EXPECT_EQ (levelIn->range.start, -12.0f);
        EXPECT_EQ (levelIn->range.end, 12.0f);
    }

    TEST (KelvanePlugin, TheRatioIsLogarithmicAndReadAsARatio)
    {
        auto effect = makeKelvane ("Kelvane-1");
        auto* ratio = effect->parameters.getParameter ("b1Ratio");

        EXPECT_NEAR (ratio->convertFrom0to1 (0.0f), 0.05f, 1.0e-6f);
        EXPECT_NEAR (ratio->convertFrom0to1 (1.0f), 50.0f, 1.0e-4f);
        // Equal travel multiplies the ratio by an equal factor. The range spans a factor of 1000,
        // so half travel gives 0.05 * sqrt(1000), about 1.58.
        EXPECT_NEAR (ratio->convertFrom0to1 (0.5f), 1.58f, 0.005f);
        // A ratio below the range is held at its lower end, where a bare logarithm would give a
        // negative position.
        EXPECT_NEAR (ratio->convertTo0to1 (0.01f), 0.0f, 1.0e-6f);
        EXPECT_NEAR (effect->get ("b1Ratio"), 2.0f, 1.0e-5f);
        EXPECT_EQ (ratio->getLabel(), ":1");

        EXPECT_EQ (ratio->getText (ratio->convertTo0to1 (4.0f), 100), "4.0:1");
        // Below 1 the ratio is turned round, so 0.5 reads as 1 to 1 / 0.5.
        EXPECT_EQ (ratio->getText (ratio->convertTo0to1 (0.5f), 100), "1:2.0");
        EXPECT_NEAR (ratio->convertFrom0to1 (ratio->getValueForText ("3:1")), 3.0f, 1.0e-4f);
        // Text without a number is taken as 1:1 and not as the bottom of the range, which would be
        // 0.05.
        EXPECT_NEAR (ratio->convertFrom0to1 (ratio->getValueForText ("loud")), 1.0f, 1.0e-4f);

        // A ratio moved by the host lands unsnapped.
        effect->set ("b1Ratio", 3.3f);
        EXPECT_NEAR (effect->getSettings().bands[0].ratio, 3.3, 1.0e-4);
    }

    TEST (KelvanePlugin, ReadsItsSettingsAndReportsThreeBlocksOfLatency)
    {
        auto effect = makeKelvane ("Kelvane-3");
        // Ids count bands from 1 and the settings from 0, so "b2Threshold" arrives in bands[1].
        // The values go to different bands to expose a mix-up.
        effect->set ("b2Threshold", -30.0f);
        effect->set ("b3Solo", 1.0f);
        effect->set ("x1Freq", 200.0f);
        effect->set ("softClip", 1.0f);
        effect->set ("ceiling", -1.5f);
        effect->set ("output", 3.0f);

        const auto s = effect->getSettings();
        EXPECT_EQ (s.numBands, 3);
        EXPECT_NEAR (s.bands[1].threshold, -30.0, 1.0e-4);
        EXPECT_TRUE (s.bands[2].solo);
        EXPECT_FALSE (s.bands[0].solo);
        EXPECT_NEAR (s.crossovers[0], 200.0, 1.0e-4);
        // Never set here, so it must still be the default.
        EXPECT_NEAR (s.crossovers[1], 3000.0, 1.0e-4);
        EXPECT_TRUE (s.softClip);
        EXPECT_FALSE (s.autoGain);
        EXPECT_NEAR (s.ceiling, -1.5, 1.0e-4);
        EXPECT_NEAR (s.outputGain, 3.0, 1.0e-4);

        EXPECT_EQ (effect->getLatencySamples(), 0); // reported from prepareToPlay on
        effect->prepareToPlay (44100.0, 512);
        EXPECT_EQ (effect->getLatencySamples(), 1536);
        effect->prepareToPlay (96000.0, 512);
        // The host block is 512 both times, yet the delay doubles to 3 * 1024. It depends on the
        // sample rate, so it has to be read again after each prepareToPlay.
        EXPECT_EQ (effect->getLatencySamples(), 3072);

        juce::MemoryBlock state;
        effect->getStateInformation (state);
        auto fresh = makeKelvane ("Kelvane-3");
        fresh->setStateInformation (state.getData(), (int) state.getSize());
        // A fresh instance starts at 500 Hz with solo off, so these two values can only come from
        // the state.
        EXPECT_NEAR (fresh->getSettings().crossovers[0], 200.0, 1.0e-4);
        EXPECT_TRUE (fresh->getSettings().bands[2].solo);
    }

    TEST (KelvanePlugin, TheInputLevelComesBeforeTheEngineAndItsPeak)
    {
        auto effect = makeKelvane ("Kelvane-1");
        effect->set ("levelIn", -6.0f);
        effect->prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        // The block has to be filled again each time, because processBlock writes its output over
        // the input.
        auto runBlock = [&]
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.25f, 512);
            effect->processBlock (block, midi);
        };

        // The first block ramps to the level; three blocks later the engine plays it.
        for (int b = 0; b < 8; ++b)
            runBlock();
        // About 0.501, so a settled input of 0.25 becomes 0.1253.
        const auto gain = (float) std::pow (10.0, -6.0 / 20.0);
        EXPECT_NEAR (effect->inputPeak.exchange (0.0f), 0.25f, 1.0e-6f); // the ramp's first sample
        EXPECT_NEAR (effect->outputPeak.exchange (0.0f), 0.25f, 1.0e-5f);

        // Reading the peaks above also cleared them, so this ninth block shows the settled level
        // alone. An input peak of 0.1253 and not 0.25 proves that the meter comes after the gain.
        runBlock();
        EXPECT_NEAR (effect->inputPeak.exchange (0.0f), 0.25f * gain, 1.0e-6f);
        EXPECT_NEAR (effect->outputPeak.exchange (0.0f), 0.25f * gain, 1.0e-5f);
        EXPECT_NEAR (block.getSample (1, 100), 0.25f * gain, 1.0e-5f);
    }
}
