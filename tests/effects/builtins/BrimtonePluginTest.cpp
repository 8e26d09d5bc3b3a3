/*
 * Checks a built-in EQ effect from its creation to its sound. Values set by parameter id are read
 * by getSettings into the engine's form, and they also travel through the saved state to another
 * instance. In processBlock the signal passes the input gain, the input tap and peak, the bands,
 * then the output tap and peak. The taps collect nothing until spectrumWanted is set, and the test
 * calls prepareToPlay before the first block.
 */
#include "effects/builtins/BrimtonePlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace varn
{
    namespace
    {
        // create hands back the base type, so ownership moves over in two steps. The cast comes
        // first: if it fails, effect still owns the object and frees it. Only then is effect
        // released, so there is one owner at the end.
        std::unique_ptr<BrimtonePlugin> makeBrimtone()
        {
            auto effect = BuiltInPlugin::create ("brimtone-6");
            auto* brimtone = dynamic_cast<BrimtonePlugin*> (effect.get());
            if (brimtone == nullptr)
                return nullptr;
            effect.release();
            return std::unique_ptr<BrimtonePlugin> (brimtone);
        }
    }

    TEST (BrimtonePlugin, IsCreatedByNameWithItsOwnGainsAsTheLevels)
    {
        auto effect = makeBrimtone();
        ASSERT_NE (effect, nullptr);
        EXPECT_EQ (effect->getName(), "Brimtone-6");
        EXPECT_EQ (effect->getCategory(), "EQ");
        EXPECT_EQ (effect->inputLevelId, "input");
        EXPECT_EQ (effect->outputLevelId, "output");
        // The effect's own two gains serve as the levels, so no separate levelIn and levelOut may
        // exist.
        EXPECT_EQ (effect->value ("levelIn"), nullptr);
        EXPECT_EQ (effect->value ("levelOut"), nullptr);

        // Thirty band parameters, then the two gains.
        const auto& parameters = effect->getParameters();
        ASSERT_EQ (parameters.size(), 32);
        juce::StringArray ids, names;
        for (auto* p : parameters)
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ASSERT_NE (ranged, nullptr);
            ids.add (ranged->getParameterID());
            names.add (ranged->getName (100));
        }
        // The first 38 characters stop inside "b2Shape", so they show band 1's five ids in order
        // and that band 2 starts the same way.
        EXPECT_EQ (ids.joinIntoString (" ").substring (0, 38), "b1Shape b1Freq b1Gain b1Q b1Bypass b2S");
        EXPECT_EQ (ids[29], "b6Bypass");
        EXPECT_EQ (ids[30], "output");
        EXPECT_EQ (ids[31], "input");
        EXPECT_EQ (names[1], "Band 1 Frequency");
        EXPECT_EQ (names[30], "Output Gain");

        const auto* shape = dynamic_cast<juce::AudioParameterChoice*> (parameters[0]);
        ASSERT_NE (shape, nullptr);
        EXPECT_EQ (shape->getCurrentChoiceName(), "Bell");
        const auto* q = effect->parameters.getParameter ("b3Q");
        EXPECT_EQ (q->getText (q->convertTo0to1 (1.2f), 100), "1.20");
        EXPECT_NEAR (q->convertFrom0to1 (0.5f), 1.2f, 0.01f); // centred on 1.2
        const auto* frequency = effect->parameters.getParameter ("b1Freq");
        EXPECT_NEAR (frequency->convertFrom0to1 (0.5f), 632.0f, 1.0f); // centred on 632 Hz
    }

    TEST (BrimtonePlugin, ReadsItsParametersIntoTheEngineSettings)
    {
        auto effect = makeBrimtone();
        // set takes real values: a choice by its index, a switch as 0 or 1. Ids count bands from 1
        // but the settings array from 0, so b2 is bands[1].
        effect->set ("b2Shape", 5.0f);
        effect->set ("b2Freq", 80.0f);
        effect->set ("b2Q", 0.7f);
        effect->set ("b4Bypass", 1.0f);
        effect->set ("b6Gain", -7.5f);
        effect->set ("input", -3.0f);
        effect->set ("output", 2.0f);

        const auto s = effect->getSettings();
        EXPECT_EQ (s.bands[1].shape, Brimtone::Shape::lowCut);
        EXPECT_NEAR (s.bands[1].frequency, 80.0, 0.01);
        EXPECT_NEAR (s.bands[1].q, 0.7, 1.0e-4);
        EXPECT_TRUE (s.bands[3].bypass);
        EXPECT_FALSE (s.bands[2].bypass);
        EXPECT_NEAR (s.bands[5].gain, -7.5, 1.0e-4);
        EXPECT_NEAR (s.inputGain, -3.0, 1.0e-4);
        EXPECT_NEAR (s.outputGain, 2.0, 1.0e-4);
        // An untouched band keeps its default, on the parameter's 0.1 Hz step.
        EXPECT_NEAR (s.bands[0].frequency, Brimtone::Settings::getDefault().bands[0].frequency, 0.05);

        // The state restores on a fresh instance.
        juce::MemoryBlock state;
        effect->getStateInformation (state);
        // A new instance starts from the defaults, so the changed values checked below can only
        // have come from the state.
        auto fresh = makeBrimtone();
        fresh->setStateInformation (state.getData(), (int) state.getSize());
        const auto restored = fresh->getSettings();
        EXPECT_EQ (restored.bands[1].shape, Brimtone::Shape::lowCut);
        EXPECT_TRUE (restored.bands[3].bypass);
        EXPECT_NEAR (restored.inputGain, -3.0, 1.0e-4);
    }

    TEST (BrimtonePlugin, TapsAndPeaksSitAfterTheInputGainAndAtTheOutput)
    {
        constexpr double rate = 48000.0;
        auto effect = makeBrimtone();
        for (int n = 1; n <= 6; ++n)
            effect->set ("b" + juce::String (n) + "Shape", 0.0f);
        // Band 3 is the one that boosts, by 6 dB at the test frequency, which cancels the -6 dB
        // input gain: the input tap should read -6 dB and the output 0 dB.
        effect->set ("b3Shape", 1.0f);
        effect->set ("b3Freq", 750.0f);
        effect->set ("b3Gain", 6.0f);
        effect->set ("input", -6.0f);
        effect->prepareToPlay (rate, 512);
        EXPECT_EQ (effect->inputTap.sampleRate.load(), rate);

        // 750 Hz at 48 kHz is the centre of bin 64 of the taps.
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        // Each call starts again at phase zero. 512 samples are exactly 8 periods of 64, so blocks
        // and calls join without a jump. The block is refilled each time because processBlock
        // writes its output into it.
        auto runBlocks = [&] (int count)
        {
            for (int b = 0; b < count; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        block.setSample (c, i, (float) std::sin (2.0 * std::numbers::pi * 750.0 * (b * 512 + i) / rate));
                effect->processBlock (block, midi);
            }
        };

        // 8 * 512 = 4096 samples would fill a whole window, so the refusal below comes from
        // spectrumWanted and not from too little audio.
        runBlocks (8);
        std::vector<float> spectrum;
        EXPECT_FALSE (effect->inputTap.getSpectrum (spectrum)); // nobody asked for spectra

        effect->spectrumWanted = true;
        // Drops whatever the first run left, so the peaks read below come from the next 16 blocks
        // alone.
        effect->inputPeak = 0.0f;
        effect->outputPeak = 0.0f;
        runBlocks (16);

        ASSERT_TRUE (effect->inputTap.getSpectrum (spectrum));
        EXPECT_NEAR (spectrum[64], -6.0f, 0.1f);
        ASSERT_TRUE (effect->outputTap.getSpectrum (spectrum));
        EXPECT_NEAR (spectrum[64], 0.0f, 0.1f);
        EXPECT_NEAR (20.0f * std::log10 (effect->inputPeak.exchange (0.0f)), -6.0f, 0.05f);
        EXPECT_NEAR (20.0f * std::log10 (effect->outputPeak.exchange (0.0f)), 0.0f, 0.05f);
    }
}
