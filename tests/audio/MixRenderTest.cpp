/*
 * Checks offline mixing by rendering small in-memory documents and comparing the samples with
 * values worked out in the tests. Each render test builds a state, sets per-source controls keyed
 * by source number, renders through a scratch folder owned by the fixture, then reads the
 * resulting edit list back into a buffer. The key 0 stands for the main audio and track ids for
 * the tracks, with SourceKey supplying the keys for the mix track and single channels. The last
 * test needs no scratch folder, because it reads one source straight into a buffer.
 */
#include "audio/Mix.h"
#include "document/ScratchSpace.h"
#include "document/SourceKey.h"

#include "AudioTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // The casts to int are needed because buffer sizes are int while the list length is wider,
        // so this suits only lists short enough to hold in memory.
        juce::AudioBuffer<float> readAll (const EditList& list)
        {
            juce::AudioBuffer<float> b (list.getNumChannels(), (int) list.getLength());
            list.read (b, 0, 0, (int) list.getLength());
            return b;
        }

        // Values step through 101 levels from -scale to +scale. Sample 0 of channel 0 is (0 - 50)
        // / 50 = -1 times scale, and of channel 1 (3 - 50) / 50 = -0.94 times scale, so swapped
        // channels show up. The pattern repeats every 101 samples, which does not divide a
        // 65536-sample block, so a block written at the wrong place shows up too.
        juce::AudioBuffer<float> ramp (int channels, int length, float scale)
        {
            juce::AudioBuffer<float> b (channels, length);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    b.setSample (c, i, scale * (float) ((i * 7 + c * 3) % 101 - 50) / 50.0f);
            return b;
        }

        // At or below silentVolume the gain is exactly zero, not the tiny value the formula would
        // give: -60 dB would otherwise come out as 0.001.
        float dbToGain (float db) { return db <= silentVolume ? 0.0f : std::pow (10.0f, db / 20.0f); }

        struct MixRender : ::testing::Test
        {
            // Must stay declared before scratch, whose initialiser calls folder.get(). Members are
            // destroyed in reverse, so the scratch space also goes before its folder.
            test::TempFolder folder;
            ScratchSpace scratch { folder.get() };
        };
    }

    TEST_F (MixRender, MainOnlyIsBitIdenticalAcrossBlocksWithProgress)
    {
        const int length = 70000;   // two blocks
        const auto audio = ramp (2, length, 0.9f);
        const auto state = test::stateOf (audio);
        std::vector<double> reports;
        juce::String error;
        const auto result = Mix::render (*state, {}, scratch, [&] (double f) { reports.push_back (f); return true; }, error);
        ASSERT_TRUE (result.has_value()) << error;
        EXPECT_EQ (result->getLength(), length);
        EXPECT_EQ (result->getSampleRate(), 48000.0);
        const auto out = readAll (*result);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (out.getSample (c, i), audio.getSample (c, i)) << c << " " << i;
        // Progress is reported as the fraction done before each block: 0, then 65536 / 70000,
        // about 0.936. There is no closing report of 1.0.
        EXPECT_EQ (reports, (std::vector<double> { 0.0, 65536.0 / length }));
    }

    TEST_F (MixRender, SumsSourcesThroughPanLawsLevelsAndEnvelopes)
    {
        const int length = 300;
        const auto mainAudio = ramp (2, length, 0.3f);
        auto state = test::stateOf (mainAudio);
        const auto mono = ramp (1, length, 0.5f), stereo = ramp (2, length, 0.25f);
        state->tracks.push_back ({ 1, "mono", test::listOf (mono, 48000), {} });
        state->tracks.push_back ({ 2, "stereo", test::listOf (stereo, 48000), {} });
        state->nextTrackId = 3;

        // A volume envelope on the mono track falling from 0 dB to -60 dB (silence) at 200,
        // a pan envelope on the stereo track sweeping left to right, the main audio at -6 dB
        // gain, panned right, and a mix-track gain of 0.8.
        state->automation.bySource[1].volume = Envelope ({ { 0, 0.0f }, { 200, -60.0f } });
        // The last point sits on sample 299, the final one, so the sweep covers both extremes
        // within the render.
        state->automation.bySource[2].pan = Envelope ({ { 0, -1.0f }, { 299, 1.0f } });
        Mix::Controls controls;
        controls[0].gain = 0.5f;
        controls[0].pan = 0.4f;
        controls[1].pan = 0.25f;
        controls[2].pan = 0.9f;   // replaced by the envelope
        controls[2].gain = 2.0f;
        controls[SourceKey::mixTrack].gain = 0.8f;

        const auto result = Mix::render (*state, controls, scratch, {});
        ASSERT_TRUE (result.has_value());
        const auto out = readAll (*result);

        // Constant-power pan for the mono track: -1..1 maps to 0..pi/2. A pan of 0.25 gives about
        // 0.98 radians, so left gets 0.556 and right 0.831.
        const float angle = (0.25f + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
        const auto& volume = state->automation.bySource[1].volume;
        const auto& pan = state->automation.bySource[2].pan;
        for (int i = 0; i < length; ++i)
        {
            // The expected values use the envelopes' own getValueAt, so this test checks how the
            // values are applied, not how they are interpolated.
            const float v = dbToGain (volume.getValueAt (i));
            const float p = pan.getValueAt (i);
            // Stereo sources use a balance law instead: only the side panned away from is turned
            // down. At 0.4 the main audio's left is scaled by 0.6 and its right stays at full,
            // both then halved by the gain.
            const float left = 0.5f * std::min (1.0f, 1.0f - 0.4f) * mainAudio.getSample (0, i)
                             + v * std::cos (angle) * mono.getSample (0, i)
                             + 2.0f * std::min (1.0f, 1.0f - p) * stereo.getSample (0, i);
            const float right = 0.5f * std::min (1.0f, 1.0f + 0.4f) * mainAudio.getSample (1, i)
                              + v * std::sin (angle) * mono.getSample (0, i)
                              + 2.0f * std::min (1.0f, 1.0f + p) * stereo.getSample (1, i);
            ASSERT_NEAR (out.getSample (0, i), 0.8f * left, 1e-5f) << i;
            ASSERT_NEAR (out.getSample (1, i), 0.8f * right, 1e-5f) << i;
        }
    }

    TEST_F (MixRender, SoloAndMuteRules)
    {
        // The levels 0.1, 0.2 and 0.4 give every combination of sources a different sum, so a
        // wrong result tells which ones played.
        auto state = test::stateOf (test::constantAudio (1, 64, 0.1f));
        state->tracks.push_back ({ 1, "a", test::listOf (test::constantAudio (1, 64, 0.2f), 48000), {} });
        state->tracks.push_back ({ 2, "b", test::listOf (test::constantAudio (1, 64, 0.4f), 48000), {} });
        struct Case { std::vector<int> soloed, muted; float expected; };
        const Case cases[] = {
            { {}, {}, 0.7f },
            { { 1 }, {}, 0.2f },           // one soloed track silences the main audio and the other track
            { { 1, 0 }, {}, 0.3f },        // soloing the main audio as well lets both play
            { {}, { 2 }, 0.3f },
            { { 2 }, { 2 }, 0.0f },        // muted wins over soloed
        };
        for (const auto& c : cases)
        {
            // Fresh for each case, so no flag leaks into the next.
            Mix::Controls controls;
            for (int key : c.soloed) controls[key].solo = true;
            for (int key : c.muted) controls[key].muted = true;
            const auto result = Mix::render (*state, controls, scratch, {});
            ASSERT_TRUE (result.has_value());
            EXPECT_NEAR (readAll (*result).getSample (0, 10), c.expected, 1e-6f);
        }
    }

    TEST_F (MixRender, EmptyDocumentScratchFailureAndCancel)
    {
        const auto empty = test::stateOf (juce::AudioBuffer<float> (2, 0));
        const auto rendered = Mix::render (*empty, {}, scratch, {});
        ASSERT_TRUE (rendered.has_value());
        EXPECT_EQ (rendered->getLength(), 0);
        EXPECT_EQ (rendered->getNumChannels(), 2);

        const auto state = test::stateOf (ramp (2, 100, 0.5f));
        juce::String error;
        EXPECT_FALSE (Mix::render (*state, {}, scratch, [] (double) { return false; }, error).has_value());
        // An empty error is what tells a cancelled render from a failed one. It also means the
        // text checked after the broken render below can only come from that render.
        EXPECT_TRUE (error.isEmpty());

        const auto notAFolder = folder.file ("file");
        ASSERT_TRUE (notAFolder.replaceWithText ("x"));
        // A folder cannot be created beneath a regular file, which makes writing scratch data
        // fail.
        ScratchSpace broken (notAFolder.getChildFile ("inside"));
        EXPECT_FALSE (Mix::render (*state, {}, broken, {}, error).has_value());
        EXPECT_TRUE (error.isNotEmpty());
    }

    TEST_F (MixRender, RenderTracksMixesOnlyTheListedSources)
    {
        auto state = test::stateOf (test::constantAudio (2, 64, 0.1f));
        state->tracks.push_back ({ 1, "a", test::listOf (test::constantAudio (1, 64, 0.2f), 48000), {} });
        state->tracks.push_back ({ 2, "b", test::listOf (test::constantAudio (1, 64, 0.4f), 48000), {} });
        state->tracks.push_back ({ 3, "c", test::listOf (test::constantAudio (2, 64, 0.05f), 48000), {} });
        Mix::Controls controls;
        controls[2].solo = true;                            // solos are not carried over
        controls[SourceKey::mixTrack].gain = 0.5f;          // nor is the mix track

        // Two mono centred tracks give a mono result even in a stereo document.
        auto monoMix = Mix::renderTracks (*state, controls, { 1, 2 }, scratch, {});
        ASSERT_TRUE (monoMix.has_value());
        EXPECT_EQ (monoMix->getNumChannels(), 1);
        // 0.2 + 0.4. A solo carried over would leave 0.4, and the mix gain would halve the sum.
        EXPECT_NEAR (readAll (*monoMix).getSample (0, 5), 0.6f, 1e-6f);

        // Panned, they go into a pair by the constant-power law.
        controls[1].pan = 1.0f;
        auto panned = Mix::renderTracks (*state, controls, { 1, 2 }, scratch, {});
        ASSERT_TRUE (panned.has_value());
        ASSERT_EQ (panned->getNumChannels(), 2);
        const float centre = std::cos (juce::MathConstants<float>::pi / 4.0f);
        // Track 1, hard right, adds nothing here, while centred track 2 adds 0.4 * 0.707, about
        // 0.283, to both sides.
        EXPECT_NEAR (readAll (*panned).getSample (0, 5), 0.4f * centre, 1e-6f);
        EXPECT_NEAR (readAll (*panned).getSample (1, 5), 0.2f + 0.4f * centre, 1e-6f);

        // With the main audio, its channel controls come along.
        controls[SourceKey::forChannel (1)].gain = 0.0f;
        auto withMain = Mix::renderTracks (*state, controls, { 0, 3 }, scratch, {});
        ASSERT_TRUE (withMain.has_value());
        EXPECT_NEAR (readAll (*withMain).getSample (0, 5), 0.1f + 0.05f, 1e-6f);
        EXPECT_NEAR (readAll (*withMain).getSample (1, 5), 0.1f, 1e-6f);
    }

    TEST (MixReadAsEdited, AppliesOnlyVolumeAutomation)
    {
        auto state = test::stateOf (test::constantAudio (2, 64, 0.5f));
        state->tracks.push_back ({ 4, "t", test::listOf (test::constantAudio (1, 64, 0.5f), 48000), {} });
        state->automation.bySource[0].volume = Envelope ({ { 0, -6.0f } });
        state->automation.bySource[SourceKey::forChannel (1)].volume = Envelope ({ { 0, -60.0f } });
        state->automation.bySource[0].pan = Envelope ({ { 0, 1.0f } });
        juce::AudioBuffer<float> out (2, 16);
        std::vector<float> temp;

        Mix::readAsEdited (*state, 0, out, 3, 16, temp);
        // About 0.251. Had the pan envelope, fully right, been applied, this side would be silent.
        EXPECT_NEAR (out.getSample (0, 2), 0.5f * dbToGain (-6.0f), 1e-6f);
        EXPECT_EQ (out.getSample (1, 2), 0.0f);

        Mix::readAsEdited (*state, 4, out, 0, 16, temp);
        // The mono track arrives at full level in the first channel only, with no centre-pan
        // scaling.
        EXPECT_EQ (out.getSample (0, 0), 0.5f);
        EXPECT_EQ (out.getSample (1, 0), 0.0f);

        Mix::readAsEdited (*state, 9, out, 0, 16, temp);
        // No source has key 9. The buffer still held 0.5 from the read before, so silence here
        // shows that an unknown key clears it.
        EXPECT_EQ (out.getMagnitude (0, 16), 0.0f);
    }
}
