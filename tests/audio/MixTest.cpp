#include "audio/Mix.h"
#include "document/SourceKey.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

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
