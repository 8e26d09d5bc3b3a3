#include "audio/Mix.h"
#include "document/SourceKey.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <bit>

namespace varn
{
    namespace
    {
        juce::AudioBuffer<float> mix (const DocumentState& state, const Mix::Controls& controls, int channels,
                                      const juce::String* output = nullptr,
                                      std::map<std::pair<int, int>, float>* peaks = nullptr)
        {
            juce::AudioBuffer<float> out (channels, 32), scratch;
            Mix::LevelCallback levels = [peaks] (int key, int channel, float peak) { (*peaks)[{ key, channel }] = peak; };
            Mix::read (state, controls, out, 0, 0, 32, scratch, output, peaks != nullptr ? &levels : nullptr);
            return out;
        }
    }

    TEST (Mix, MainOnlyIsTheMainAudioWithItsPeaksTwice)
    {
        const auto audio = test::positionAudio (2, 64);
        const auto state = test::stateOf (audio);
        std::map<std::pair<int, int>, float> peaks;
        const auto out = mix (*state, {}, 2, nullptr, &peaks);
        EXPECT_TRUE (Mix::isMainOnly (*state, {}));
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ (out.getSample (1, i), audio.getSample (1, i));
        EXPECT_EQ (peaks.at ({ 0, 1 }), audio.getSample (1, 31));
        EXPECT_EQ (peaks.at ({ SourceKey::mixTrack, 1 }), audio.getSample (1, 31));
    }

    TEST (Mix, ControlsPanLawsAndChannelMapping)
    {
        const float centre = std::cos (juce::MathConstants<float>::pi / 4);
        struct Case { int mainChannels; Track track; TrackControls controls; float left, right; };
        TrackControls hardRight, halfRight, soloed;
        hardRight.pan = 1.0f;
        halfRight.pan = 0.5f;
        soloed.solo = true;
        const Case cases[] = {
            { 2, test::trackOf (1, 1, 1.0f), {}, centre, centre },          // mono into a pair, centred
            { 2, test::trackOf (1, 1, 1.0f), hardRight, 0.0f, 1.0f },
            { 2, test::trackOf (1, 2, 1.0f), halfRight, 0.5f, 2.0f },       // balance keeps the right at full gain
            { 1, test::trackOf (1, 2, 1.0f), {}, 1.5f, 0.0f },              // (1 + 2) at half gain into a mono main
            { 1, test::trackOf (1, 6, 1.0f), {}, 21.0f, 0.0f },             // six channels summed at full gain
            { 2, test::trackOf (1, 6, 1.0f), {}, 1.0f, 2.0f },              // only the first two of six
            { 2, test::trackOf (1, 2, 1.0f), soloed, 1.0f, 2.0f },          // a soloed track silences the main audio
        };
        for (const auto& c : cases)
        {
            auto state = test::stateOf (test::constantAudio (c.mainChannels, 64, 0.0f));
            state->tracks.push_back (c.track);
            const auto out = mix (*state, { { 1, c.controls } }, 2);
            EXPECT_NEAR (out.getSample (0, 3), c.left, 1e-6f);
            if (c.mainChannels == 2)
            {
                EXPECT_NEAR (out.getSample (1, 3), c.right, 1e-6f);
            }
        }
    }

    TEST (Mix, NamedGroupsHearOnlyWhatIsRoutedThere)
    {
        auto state = test::stateOf (test::constantAudio (2, 64, 0.1f));
        state->tracks.push_back (test::trackOf (1, 2, 0.5f));
        TrackControls quiet;
        quiet.gain = 0.5f;
        Mix::Controls controls { { SourceKey::mixTrack, quiet } };
        const juce::String main, phones ("Phones");

        EXPECT_EQ (mix (*state, controls, 2, &phones).getMagnitude (0, 32), 0.0f); // nothing routed anywhere
        EXPECT_FLOAT_EQ (mix (*state, controls, 2, &main).getSample (0, 0), 0.3f);

        TrackControls routed;
        routed.output = phones;
        controls[1] = routed;
        EXPECT_EQ (Mix::getOutputsUsed (*state, controls), juce::StringArray ("Phones"));
        EXPECT_FLOAT_EQ (mix (*state, controls, 2, &main).getSample (0, 0), 0.05f);   // the main outputs lose the track
        EXPECT_FLOAT_EQ (mix (*state, controls, 2, &phones).getSample (1, 0), 1.0f);  // the group gets it alone, no mix gain
    }
}

namespace varn
{
    // The envelope paths made faster give what they gave before, bit for bit: the fingerprint
    // was taken from the pass-per-factor loops the one-pass ramps replace. Stereo tracks with
    // volume and pan envelopes, a mono track panned by its envelope, a track with only a pan
    // envelope, the main audio with a channel's own volume envelope, and the mix track's
    // envelopes, read in playback's blocks with the meters on.
    TEST (Mix, EnvelopePathsGiveTheSameOutputBitForBit)
    {
        constexpr int length = 48000;
        auto noise = [] (int channels, juce::int64 seed)
        {
            juce::AudioBuffer<float> b (channels, length);
            juce::Random random (seed);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    b.setSample (c, i, random.nextFloat() * 0.4f - 0.2f);
            return test::listOf (std::move (b), 48000.0);
        };

        DocumentState state (noise (2, 1), {});
        Mix::Controls controls;
        for (int t = 1; t <= 4; ++t)
        {
            state.tracks.push_back ({ t, "Track " + juce::String (t), noise (t == 3 ? 1 : 2, t + 1), {} });
            auto& automation = state.automation.bySource[t];
            for (juce::int64 p = 0; p < length; p += 2400)
            {
                if (t != 4)
                    automation.volume.add ({ p, (float) ((p / 2400 + t) % 12) - 9.0f });
                automation.pan.add ({ p + 700, (float) ((p / 2400 + t) % 11) / 4.0f - 1.25f });
            }
            controls[t].gain = 0.7f;
            controls[t].pan = 0.25f * (float) (t - 2);
        }
        state.nextTrackId = 5;
        for (juce::int64 p = 0; p < length; p += 6000)
        {
            state.automation.bySource[SourceKey::forChannel (1)].volume.add ({ p, (float) (p / 6000 % 5) * -3.0f });
            state.automation.bySource[SourceKey::mixTrack].volume.add ({ p + 100, (float) (p / 6000 % 3) * -2.0f });
            state.automation.bySource[SourceKey::mixTrack].pan.add ({ p + 300, (float) (p / 6000 % 5) * 0.4f - 0.8f });
        }

        juce::uint64 hash = 14695981039346656037ull;
        auto add = [&hash] (float v) { hash = (hash ^ std::bit_cast<juce::uint32> (v)) * 1099511628211ull; };
        Mix::LevelCallback levels = [&] (int key, int channel, float peak) { add ((float) key); add ((float) channel); add (peak); };

        juce::AudioBuffer<float> out (2, 512), scratch;
        for (juce::int64 position = 0; position < length; position += 512)
        {
            const int n = (int) std::min<juce::int64> (512, length - position);
            Mix::read (state, controls, out, 0, position, n, scratch, nullptr, &levels);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    add (out.getSample (c, i));
        }
        EXPECT_EQ (hash, 0x66c6cfe341caef08ull) << "0x" << std::hex << hash;
    }
}
