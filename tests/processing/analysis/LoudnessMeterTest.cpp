#include "processing/analysis/LoudnessMeter.h"

#include "LoudnessReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace varn
{
    namespace
    {
        struct Section { double seconds; double peakDbfs; };

        // A 1 kHz sine in the given channels, in sections of given peak level.
        juce::AudioBuffer<float> sine (int channels, double rate, std::initializer_list<Section> sections,
                                       std::vector<int> active = {})
        {
            int64_t total = 0;
            for (auto& s : sections)
                total += (int64_t) std::lround (s.seconds * rate);

            juce::AudioBuffer<float> b (channels, (int) total);
            b.clear();
            int64_t pos = 0;

            for (auto& s : sections)
            {
                const double a = std::pow (10.0, s.peakDbfs / 20.0);
                const auto n = (int64_t) std::lround (s.seconds * rate);

                for (int64_t i = pos; i < pos + n; ++i)
                {
                    const float v = (float) (a * std::sin (2.0 * std::numbers::pi * 1000.0 * (double) i / rate));

                    for (int c = 0; c < channels; ++c)
                        if (active.empty() || std::find (active.begin(), active.end(), c) != active.end())
                            b.setSample (c, (int) i, v);
                }

                pos += n;
            }

            return b;
        }

        float measure (const juce::AudioBuffer<float>& b, double rate, int piece = 4096)
        {
            LoudnessMeter m (b.getNumChannels(), rate);

            for (int p = 0; p < b.getNumSamples(); p += piece)
            {
                juce::AudioBuffer<float> part (b.getNumChannels(), piece);
                const int n = std::min (piece, b.getNumSamples() - p);
                for (int c = 0; c < b.getNumChannels(); ++c)
                    part.copyFrom (c, 0, b, c, p, n);
                m.process (part, n);
            }

            return m.getIntegrated();
        }

    }

    TEST (LoudnessMeter, SineReferenceLevels)
    {
        // One channel of a -20 dBFS-peak 1 kHz sine is -23 LUFS; both channels add 3 dB.
        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            EXPECT_NEAR (measure (sine (2, rate, { { 2.0, -20.0 } }, { 0 }), rate), -23.0, 0.05) << rate;
            EXPECT_NEAR (measure (sine (2, rate, { { 2.0, -20.0 } }), rate), -20.0, 0.05) << rate;
        }

        // The stereo test tones: -23 dBFS each side is -23 LUFS; the quiet sections fall under
        // the relative (-36 dBFS) or the absolute (-72 dBFS) gate.
        const double rate = 48000.0;
        EXPECT_NEAR (measure (sine (2, rate, { { 4.0, -23.0 } }), rate), -23.0, 0.1);
        EXPECT_NEAR (measure (sine (2, rate, { { 2.0, -36.0 }, { 12.0, -23.0 }, { 2.0, -36.0 } }), rate), -23.0, 0.1);
        EXPECT_NEAR (measure (sine (2, rate, { { 2.0, -72.0 }, { 2.0, -36.0 }, { 12.0, -23.0 },
                                               { 2.0, -36.0 }, { 2.0, -72.0 } }), rate), -23.0, 0.1);
    }

    TEST (LoudnessMeter, AgreesWithReferenceImplementation)
    {
        struct Case { int channels; double rate; float level; };

        for (auto c : { Case { 1, 44100.0, 0.5f }, Case { 2, 48000.0, 0.3f }, Case { 2, 48000.0, 0.003f },
                        Case { 6, 48000.0, 0.2f }, Case { 2, 96000.0, 1.0f } })
        {
            auto noise = test::pinkNoise (c.channels, (int) (c.rate * 3.0), c.level, 7);
            // Make the level move so that the gates have something to do.
            for (int ch = 0; ch < c.channels; ++ch)
                noise.applyGainRamp (ch, 0, noise.getNumSamples(), 0.05f, 1.0f);

            EXPECT_NEAR (measure (noise, c.rate, 1000), test::referenceLoudness (noise, c.rate), 0.02)
                << c.channels << " channels at " << c.rate;
        }
    }

    TEST (LoudnessMeter, ShortAudioSilenceAndShortTerm)
    {
        const double rate = 48000.0;
        EXPECT_EQ (measure (sine (1, rate, { { 0.39, -20.0 } }), rate), -144.0f);

        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        LoudnessMeter m (2, rate);
        m.process (silence, 48000);
        EXPECT_EQ (m.getIntegrated(), -144.0f);
        EXPECT_EQ (m.getMaxShortTerm(), -144.0f);

        // 5.9 s: 59 steps, the loudest 3 s window wins.
        auto tone = sine (2, rate, { { 2.9, -40.0 }, { 3.0, -20.0 } });
        LoudnessMeter s (2, rate);
        s.process (tone, tone.getNumSamples());
        EXPECT_EQ (s.getStepPowers().size(), 59u);
        EXPECT_NEAR (s.getMaxShortTerm(), -20.0, 0.1);

        LoudnessMeter tiny (1, 5.0);
        juce::AudioBuffer<float> three (1, 3);
        three.clear();
        tiny.process (three, 3);
        EXPECT_EQ (tiny.getStepPowers().size(), 3u);
    }

    TEST (LoudnessMeter, ChannelWeights)
    {
        EXPECT_EQ (LoudnessMeter::channelWeights (6, {}), (std::vector<double> { 1, 1, 1, 0, 1.41, 1.41 }));
        EXPECT_EQ (LoudnessMeter::channelWeights (8, {}), std::vector<double> (8, 1.0));
        EXPECT_EQ (LoudnessMeter::channelWeights (3, { "Ls", "LFE", "R" }), (std::vector<double> { 1.41, 0, 1 }));

        // The surround weight is applied to the power, as measured.
        auto tone = sine (6, 48000.0, { { 2.0, -20.0 } }, { 4 });
        EXPECT_NEAR (measure (tone, 48000.0), -23.0 + 10.0 * std::log10 (1.41), 0.05);
    }
}
