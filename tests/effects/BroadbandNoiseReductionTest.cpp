/*
 * Feeds generated noise and sines through the noise reducer and checks the result in decibels, by
 * sample difference or by exact equality. A profile is learned from one buffer, handed to a fresh
 * engine in reduce, and the audio then streams through in blocks. The output arrives NR::latency
 * samples late, so comparisons with the input shift one side by that amount. RMS and tone
 * measurements skip the first second. What learn accepts, the profile's text form and the
 * published spectra are tested without going through reduce.
 */
#include "effects/BroadbandNoiseReduction.h"

#include "SignalTestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    using namespace test;

    namespace
    {
        using NR = BroadbandNoiseReduction;
        constexpr double rate = 48000.0;

        // The audio comes in by value, so the caller keeps its input for comparison while this
        // copy is processed. The default block of 333 samples is no multiple of the 256-sample
        // hop, so block edges drift across the frames instead of lining up with them.
        juce::AudioBuffer<float> reduce (const NR::Profile& profile, NR::Settings settings, juce::AudioBuffer<float> audio,
                                         int block = 333)
        {
            NR engine;
            engine.setSettings (settings);
            engine.prepare (rate, audio.getNumChannels());
            engine.setProfile (profile);
            streamThrough (engine, audio, block);
            return audio;
        }

        NR::Settings withReduction (float reduction)
        {
            NR::Settings s;
            s.reduction = reduction;
            return s;
        }

        // RMS change in dB from input to output of one channel, past the first second.
        double rmsChangeDb (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int channel)
        {
            // The input window starts latency samples before the output window, so both cover the
            // same audio. The buffers must be longer than 48000 samples, or n is not positive.
            const int from = 48000, n = in.getNumSamples() - from;
            return toDb (rms (out.getReadPointer (channel, from), n))
                 - toDb (rms (in.getReadPointer (channel, from - NR::latency), n));
        }

        NR::Profile sampleProfile (int channels)
        {
            auto p = NR::learn (whiteNoise (channels, 4800, -40.0, 11), rate);
            // The 4800 samples last only 0.1 s. The length set here is one that three decimals
            // hold exactly, "2.500", so the round trip can be compared for equality.
            p.seconds = 2.5;
            return p;
        }
    }

    TEST (BroadbandNoiseReduction, WithoutAProfileItIsAPlainDelay)
    {
        const auto input = whiteNoise (2, 20000, -6.0, 1);

        const auto delayed = reduce ({}, {}, input);
        EXPECT_LT (maxDelayedDifference (delayed, input, NR::latency), 1.0e-6f);
        EXPECT_LT (delayed.getMagnitude (0, NR::latency), 1.0e-6f);

        // Without a profile nothing counts as noise, so the noise alone is exactly zero, not just
        // very small.
        NR::Settings noiseOnly;
        noiseOnly.noiseOnly = true;
        const auto silent = reduce ({}, noiseOnly, input);
        EXPECT_EQ (silent.getMagnitude (0, silent.getNumSamples()), 0.0f);
    }

    TEST (BroadbandNoiseReduction, LearnsOneFramePerHopThatFits)
    {
        // One sample short of a 1024-sample frame, so there is nothing to learn.
        EXPECT_TRUE (NR::learn (whiteNoise (1, 1023, -20.0, 1), rate).isEmpty());

        // Silence with a burst in its last 256 samples: the 1024-sample buffer's one frame
        // misses it; with 1280 samples the second frame (256 … 1279) holds it, and the mean
        // of the two frames is half that frame's power.
        auto buffer = whiteNoise (1, 1280, -20.0, 2);
        buffer.clear (0, 0, 1024);
        // Both views point into the samples of buffer without copying them. Samples 1024 to 1279
        // lie past the end of this one and fill the last quarter of the next.
        const juce::AudioBuffer<float> first (buffer.getArrayOfWritePointers(), 1, 1024);
        const juce::AudioBuffer<float> secondFrame (buffer.getArrayOfWritePointers(), 1, 256, 1024);

        const auto one = NR::learn (first, rate);
        const auto two = NR::learn (buffer, rate);
        const auto alone = NR::learn (secondFrame, rate);
        ASSERT_EQ (one.levels.size(), 1u);
        ASSERT_EQ (one.levels[0].size(), 513u);
        // A silent frame reads as the floor of -144 dB rather than minus infinity.
        EXPECT_EQ (one.levels[0][100], -144.0f);
        // The length counts the samples given, 1280, not two frames of 1024.
        EXPECT_DOUBLE_EQ (two.seconds, 1280.0 / rate);

        // Averaging the power with a silent frame halves it, and 10 log10(0.5) is -3.0103 dB.
        // Averaging the decibel values would land far lower, because the silent frame stands at
        // -144.
        for (int k : { 1, 100, 300, 511 })
            EXPECT_NEAR (two.levels[0][(size_t) k], alone.levels[0][(size_t) k] - 3.0103f, 1.0e-3f) << k;
    }

    TEST (BroadbandNoiseReduction, ProfileTextRoundTripsAndRejectsDamage)
    {
        const auto profile = sampleProfile (2);
        const auto text = profile.toString();
        // A channel is 513 floats of 4 bytes, 2052 bytes, so two channels make the 4104 that
        // JUCE's base64 form writes before its dot.
        ASSERT_TRUE (text.startsWith ("nr1:2.500:2:4104."));

        const auto back = NR::Profile::fromString (text);
        EXPECT_EQ (back.seconds, 2.5);
        ASSERT_EQ (back.levels.size(), 2u);
        // Compared byte for byte, since the text must lose no precision. Using the second channel
        // also shows that the channels keep their order.
        EXPECT_EQ (std::memcmp (back.levels[1].data(), profile.levels[1].data(), 513 * sizeof (float)), 0);
        EXPECT_EQ (back.toString(), text);
        EXPECT_EQ (NR::Profile().toString(), "");

        const auto block = [&] (size_t bytes)
        {
            juce::MemoryBlock b (bytes, true);
            return b.toBase64Encoding();
        };

        // The entry with 65 channels carries the matching 65 × 2052 bytes, so only its channel
        // count can be the reason to reject it. 2051 and 2053 miss the 2052 bytes of one channel
        // by one either way.
        const juce::String bad[] = {
            "", "nr1:1.000:0:" + block (0), "nr1:1.000:65:" + block (65 * 2052),
            "nr1:1.000:1:" + block (2051), "nr1:1.000:1:" + block (2053),
            "nr2:1.000:1:" + block (2052), "nr1:1.000:" + block (2052), "nr1:1.000:1:" + block (2052) + ":x",
            "nr1:1.000:one:" + block (2052), "nr1:1.000:1:not base 64",
        };
        for (const auto& t : bad)
            EXPECT_TRUE (NR::Profile::fromString (t).isEmpty()) << t.substring (0, 30);

        // A seconds field that is not a number reads as 0.
        const auto odd = NR::Profile::fromString ("nr1:abc:1:" + block (2052));
        ASSERT_FALSE (odd.isEmpty());
        EXPECT_EQ (odd.seconds, 0.0);
    }

    TEST (BroadbandNoiseReduction, TakesNoiseDownByTheReductionAndKeepsASine)
    {
        const auto profile = NR::learn (whiteNoise (1, 96000, -40.0, 21), rate);

        const auto noise = whiteNoise (1, 4 * 48000, -40.0, 22);
        EXPECT_NEAR (rmsChangeDb (noise, reduce (profile, withReduction (15.0f), noise), 0), -15.0, 1.0);

        // A peak of 0.1 × √2 gives the sine an RMS of 0.1, or -20 dB, which is 20 dB above the
        // noise.
        auto music = tones (1, 4 * 48000, rate, { { 1000.0, 0.1 * std::sqrt (2.0) } });
        music.addFrom (0, 0, noise, 0, 0, noise.getNumSamples());
        const auto cleaned = reduce (profile, withReduction (15.0f), music);

        // 96000 samples hold 2000 whole cycles of 1000 Hz.
        const auto sineDb = [&] (const juce::AudioBuffer<float>& b, int from)
        {
            return toDb (toneAmplitude (b.getReadPointer (0, from), 96000, 1000.0, rate));
        };
        EXPECT_NEAR (sineDb (cleaned, 48000) - sineDb (music, 48000 - NR::latency), 0.0, 0.5);
        // The noise adds only about 1 % to the sine's power, so removing it completely would lower
        // the RMS by some 0.04 dB. That is why the bound is just 0.
        EXPECT_LT (rmsChangeDb (music, cleaned, 0), 0.0);   // the noise around the sine still goes
    }

    TEST (BroadbandNoiseReduction, ReductionIsWholeDecibelsUpToEightyNine)
    {
        const auto profile = NR::learn (whiteNoise (1, 48000, -40.0, 31), rate);
        const auto noise = whiteNoise (1, 3 * 48000, -40.0, 32);

        // Equal settings give bit-identical output.
        struct Case { float a, b; };
        // 15.7 has to be cut to 15, where rounding would give 16, and 100 has to stop at 89.
        for (const auto& c : { Case { 15.7f, 15.0f }, Case { 100.0f, 89.0f } })
        {
            const auto x = reduce (profile, withReduction (c.a), noise);
            const auto y = reduce (profile, withReduction (c.b), noise);
            EXPECT_EQ (maxDelayedDifference (x, y, 0), 0.0f) << c.a;
        }

        // A negative reduction acts like 0 and must not turn into a boost.
        for (float none : { 0.0f, -5.0f })
            EXPECT_LT (maxDelayedDifference (reduce (profile, withReduction (none), noise), noise, NR::latency), 1.0e-6f);
    }

    TEST (BroadbandNoiseReduction, ChannelsBeyondTheProfileUseItsLastChannel)
    {
        // Learned loud on channel 0 and quiet on channel 1: −40 dB noise sits under the first
        // (taken down) and far over the second (kept). Channels 2 and 3 follow channel 1.
        auto learned = whiteNoise (2, 48000, -20.0, 41);
        // A gain of 0.01 is -40 dB, so channel 1 is learned at -60 dB, 20 dB under the noise
        // tested.
        learned.applyGain (1, 0, 48000, 0.01f);
        const auto profile = NR::learn (learned, rate);
        const auto noise = whiteNoise (4, 3 * 48000, -40.0, 42);
        const auto out = reduce (profile, withReduction (20.0f), noise);

        EXPECT_LT (rmsChangeDb (noise, out, 0), -19.0);
        for (int c = 1; c < 4; ++c)
            EXPECT_NEAR (rmsChangeDb (noise, out, c), 0.0, 0.1) << c;

        // A mono profile serves every channel.
        const auto mono = NR::learn (whiteNoise (1, 48000, -40.0, 43), rate);
        const auto both = reduce (mono, withReduction (20.0f), whiteNoise (2, 3 * 48000, -40.0, 44));
        // -40 dB less 20 dB is -60 dB, which leaves 2 dB of slack.
        for (int c = 0; c < 2; ++c)
            EXPECT_LT (toDb (rms (both.getReadPointer (c, 48000), 96000)), -58.0) << c;
    }

    TEST (BroadbandNoiseReduction, PublishesSpectraOnAFullScaleScale)
    {
        NR engine;
        engine.prepare (rate, 1);
        std::vector<float> in, out;
        // No audio has been processed yet, so there is no spectrum to hand out.
        EXPECT_FALSE (engine.getSpectra (in, out));

        // A full-scale sine centred in bin 64 reads 0 dB there.
        auto sine = tones (1, 8192, rate, { { 64.0 * rate / 1024.0, 1.0 } });
        // The sine is at 64 × 48000 / 1024 = 3000 Hz, and 8192 samples are eight frame lengths,
        // enough for a frame filled with it.
        engine.process (sine, 0, sine.getNumSamples());
        ASSERT_TRUE (engine.getSpectra (in, out));
        ASSERT_EQ (in.size(), 513u);
        EXPECT_NEAR (in[64], 0.0f, 0.01f);
        EXPECT_NEAR (out[64], 0.0f, 0.01f);   // no profile: nothing taken off
        EXPECT_TRUE (engine.getSpectra (in, out));   // reading does not clear it
        EXPECT_NEAR (NR::toFullScale (45.16f), 0.0f, 0.01f);
    }
}
