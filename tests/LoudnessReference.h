#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <vector>

namespace varn::test
{
    /** Pink-ish noise (a three-pole filter over white noise), reproducible by seed. */
    inline juce::AudioBuffer<float> pinkNoise (int channels, int frames, float level, juce::int64 seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (channels, frames);

        for (int c = 0; c < channels; ++c)
        {
            float b0 = 0, b1 = 0, b2 = 0;

            for (int i = 0; i < frames; ++i)
            {
                const float w = random.nextFloat() * 2.0f - 1.0f;
                b0 = 0.99765f * b0 + w * 0.0990460f;
                b1 = 0.96300f * b1 + w * 0.2965164f;
                b2 = 0.57000f * b2 + w * 1.0526913f;
                b.setSample (c, i, level * (b0 + b1 + b2 + w * 0.1848f) * 0.2f);
            }
        }

        return b;
    }

    /** Integrated loudness by libebur128, the reference meter; a 6-channel buffer is taken
        as L R C LFE Ls Rs. Link the test with libebur128 to use it. */
    inline double referenceLoudness (const juce::AudioBuffer<float>& b, double rate)
    {
        auto* st = ebur128_init ((unsigned) b.getNumChannels(), (unsigned long) rate, EBUR128_MODE_I);

        if (b.getNumChannels() == 6)
        {
            const int layout[] = { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER,
                                   EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };
            for (unsigned c = 0; c < 6; ++c)
                ebur128_set_channel (st, c, layout[c]);
        }

        std::vector<float> interleaved ((size_t) b.getNumChannels() * (size_t) b.getNumSamples());
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int c = 0; c < b.getNumChannels(); ++c)
                interleaved[(size_t) i * (size_t) b.getNumChannels() + (size_t) c] = b.getSample (c, i);

        ebur128_add_frames_float (st, interleaved.data(), (size_t) b.getNumSamples());
        double value = 0;
        ebur128_loudness_global (st, &value);
        ebur128_destroy (&st);
        return value;
    }
}
