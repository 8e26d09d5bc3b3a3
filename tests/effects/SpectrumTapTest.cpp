#include "effects/SpectrumTap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace varn
{
    namespace
    {
        // A sine with a period of 64 samples sits in the centre of bin 64; its samples repeat
        // exactly every period, so any two windows a whole number of periods apart are equal.
        void pushSine (SpectrumTap& tap, juce::int64 from, juce::int64 count, int channels = 1)
        {
            juce::AudioBuffer<float> buffer (channels, 4096);
            for (juce::int64 done = 0; done < count;)
            {
                const int n = (int) std::min<juce::int64> (4096, count - done);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (c, i, (float) std::sin (2.0 * std::numbers::pi * (double) ((from + done + i) % 64) / 64.0));
                tap.push (buffer, 0, n);
                done += n;
            }
        }
    }

    TEST (SpectrumTap, AFullScaleSineInTheCentreOfABinReadsZeroDecibels)
    {
        SpectrumTap tap;
        pushSine (tap, 0, 8192, 2);

        std::vector<float> spectrum;
        ASSERT_TRUE (tap.getSpectrum (spectrum));
        ASSERT_EQ (spectrum.size(), 2049u);
        EXPECT_NEAR (spectrum[64], 0.0f, 0.1f);
        EXPECT_LT (spectrum[80], -60.0f);

        // Nothing new: false, and the spectrum stays as it was.
        spectrum.assign (3, 1.0f);
        EXPECT_FALSE (tap.getSpectrum (spectrum));
        EXPECT_EQ (spectrum.size(), 3u);

        pushSine (tap, 8192, 1);
        EXPECT_TRUE (tap.getSpectrum (spectrum));
    }

    TEST (SpectrumTap, SilenceReadsTheFloorAndMonoIsTheAverageOfTheChannels)
    {
        SpectrumTap tap;
        juce::AudioBuffer<float> silence (2, 4096);
        silence.clear();
        tap.push (silence, 0, 4096);

        std::vector<float> spectrum;
        ASSERT_TRUE (tap.getSpectrum (spectrum));
        ASSERT_EQ (spectrum.size(), 2049u);
        for (auto v : spectrum)
            ASSERT_EQ (v, -120.0f);

        // Opposite channels cancel in the mono sum.
        juce::AudioBuffer<float> opposite (2, 4096);
        for (int i = 0; i < 4096; ++i)
        {
            const auto v = (float) std::sin (2.0 * std::numbers::pi * i / 64.0);
            opposite.setSample (0, i, v);
            opposite.setSample (1, i, -v);
        }
        tap.push (opposite, 0, 4096);
        ASSERT_TRUE (tap.getSpectrum (spectrum));
        EXPECT_EQ (spectrum[64], -120.0f);

        // No channels: nothing is pushed.
        juce::AudioBuffer<float> none;
        tap.push (none, 0, 0);
        EXPECT_FALSE (tap.getSpectrum (spectrum));
    }

    TEST (SpectrumTap, ThePositionWrapsWithoutAJumpInTheRing)
    {
        SpectrumTap tap;
        constexpr juce::int64 wrap = SpectrumTap::positionModulo;

        pushSine (tap, 0, wrap - 8192);
        std::vector<float> before;
        ASSERT_TRUE (tap.getSpectrum (before));

        pushSine (tap, wrap - 8192, 8192);
        EXPECT_EQ (tap.getWritePosition(), 0);

        // A window that straddles the wrap holds the same samples as one before it.
        pushSine (tap, wrap, 2048);
        EXPECT_EQ (tap.getWritePosition(), 2048);
        std::vector<float> across;
        ASSERT_TRUE (tap.getSpectrum (across));
        EXPECT_EQ (across, before);
    }
}
