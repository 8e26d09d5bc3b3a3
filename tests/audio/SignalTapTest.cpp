/*
 * Tests the path from played audio to the meters: a ring that a writer fills with blocks and a
 * reader copies the newest samples from, and an analyser that turns those samples into levels,
 * spectrum and correlation. An update does work only when the ring has gained samples, so the
 * tests write before each update they expect to succeed. Smoothing and peak hold carry over
 * between updates, so their number and timing shape the expected values.
 */
#include "audio/SignalAnalyser.h"
#include "audio/SignalTap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace varn
{
    namespace
    {
        juce::AudioBuffer<float> ramp (int channels, int n, float start, float sign = 1.0f)
        {
            juce::AudioBuffer<float> b (channels, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    b.setSample (c, i, (c == 1 ? sign : 1.0f) * (start + (float) i));
            return b;
        }

        juce::AudioBuffer<float> sine (int channels, int n, double rate, double hz, float amplitude, bool invertRight = false)
        {
            juce::AudioBuffer<float> b (channels, n);
            for (int i = 0; i < n; ++i)
            {
                const auto v = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
                for (int c = 0; c < channels; ++c)
                    b.setSample (c, i, c == 1 && invertRight ? -v : v);
            }
            return b;
        }
    }

    TEST (SignalTap, ReadLatestPadsWithZerosAndCapsAtTheRing)
    {
        SignalTap tap;
        tap.write (ramp (2, 300, 1.0f, -1.0f), 0, 300);

        std::vector<float> l (1000), r (1000);
        // The result is the total written so far, not the number copied. The 300 samples are
        // aligned to the end of the 1000, leaving 700 zeros in front.
        EXPECT_EQ (tap.readLatest (l.data(), r.data(), 1000), 300u);
        EXPECT_EQ (l[699], 0.0f);
        EXPECT_EQ (l[700], 1.0f);
        EXPECT_EQ (r[700], -1.0f);
        EXPECT_EQ (l[999], 300.0f);

        for (int i = 0; i < 40; ++i)
            tap.write (ramp (1, 1000, 301.0f + 1000.0f * i), 0, 1000);
        std::vector<float> big (100000, -7.0f), bigR (100000, -7.0f);
        // Of the 40300 samples written the ring keeps the newest 32768, so the copy runs from 7533
        // to 40300 and the rest of the larger buffers is left untouched.
        EXPECT_EQ (tap.readLatest (big.data(), bigR.data(), 100000), 40300u);
        EXPECT_EQ (big[32767], 40300.0f);
        EXPECT_EQ (big[0], 40300.0f - 32767.0f);
        EXPECT_EQ (bigR[0], big[0]); // a mono block goes to both rings
        EXPECT_EQ (big[32768], -7.0f);
    }

    TEST (SignalTap, AReadThatTheWriterLapsNeverMixesTwoPasses)
    {
        // Each sample holds its own position, so a copy is whole when its non-zero samples
        // count up by one. The read takes the whole ring, so the block the writer is in the
        // middle of always overlaps it.
        SignalTap tap;
        std::atomic<bool> stop { false };
        std::thread writer ([&]
        {
            juce::AudioBuffer<float> block (1, 4096);
            for (juce::uint64 position = 1; ! stop; position += 4096)
            {
                // A float holds whole numbers exactly up to 16777216; the last block before the
                // restart ends at 16004095 at most, so adding one stays exact.
                if (position > 16'000'000)
                    position = 1;       // floats stay exact; a restart reads as one jump back
                for (int i = 0; i < 4096; ++i)
                    block.setSample (0, i, (float) (position + (juce::uint64) i));
                tap.write (block, 0, 4096);
            }
        });

        std::vector<float> l (SignalTap::capacity), r (SignalTap::capacity);
        int mixed = 0;
        const auto end = juce::Time::getMillisecondCounter() + 150;
        while (juce::Time::getMillisecondCounter() < end)
        {
            tap.readLatest (l.data(), r.data(), (int) l.size());
            // Only a jump upwards by something other than one counts: padding zeros are skipped,
            // and the restart shows as a fall.
            for (size_t i = 1; i < l.size(); ++i)
                if (l[i - 1] != 0.0f && l[i] != l[i - 1] + 1.0f && l[i] > l[i - 1])
                    ++mixed;
        }
        // The writer loops until it sees this flag and uses the tap by reference, so it must be
        // stopped and joined before the tap goes out of scope.
        stop = true;
        writer.join();
        EXPECT_EQ (mixed, 0);
    }

    TEST (SignalTap, SilenceAdvancesTheWriteIndexOnly)
    {
        SignalTap tap;
        tap.write (ramp (2, 64, 1.0f), 0, 64);
        juce::AudioBuffer<float> zeros (2, 128);
        zeros.clear();
        tap.write (zeros, 0, 128);
        tap.write (zeros, 0, 0);
        // 64 samples of ramp and 128 zeros make 192, while the last sound index stays at the end
        // of the ramp; the empty write adds nothing.
        EXPECT_EQ (tap.writeIndex.load(), 192u);
        EXPECT_EQ (tap.lastSoundIndex.load(), 64u);
    }

    TEST (SignalAnalyser, WindowAndFftSizesFollowTheRate)
    {
        struct Case { double rate; int window, fft; };
        // The window is 50 ms, and the FFT is the next power of two that holds it: 2205 gives
        // 4096. At 1000 Hz, 50 samples are raised to 64, which is already a power of two.
        for (const auto& c : { Case { 44100, 2205, 4096 }, Case { 48000, 2400, 4096 }, Case { 8000, 400, 512 }, Case { 1000, 64, 64 } })
        {
            SignalAnalyser a;
            a.prepare (c.rate);
            EXPECT_EQ (a.windowLength, c.window) << c.rate;
            EXPECT_EQ (a.fftSize, c.fft) << c.rate;
            EXPECT_EQ (a.spectrum[0].size(), (size_t) c.fft / 2 + 1);
        }
    }

    TEST (SignalAnalyser, FullScaleSineReadsZeroDecibels)
    {
        SignalTap tap;
        tap.sampleRate = 48000.0;
        SignalAnalyser a;
        EXPECT_FALSE (a.update (tap)); // nothing written yet

        // 1 kHz falls exactly on bin 1000 * 4096 / 48000 ≈ 85.33: check the peak near it.
        tap.write (sine (2, 4800, 48000, 1000, 1.0f), 0, 4800);
        ASSERT_TRUE (a.update (tap));
        EXPECT_NEAR (a.peakDb[0], 0.0f, 0.01f);
        EXPECT_NEAR (a.peakDb[1], 0.0f, 0.01f);
        // The RMS of a full-scale sine is 1 / sqrt (2), or -3.01 dB.
        EXPECT_NEAR (a.rmsDb[0], -3.01f, 0.02f);
        EXPECT_NEAR (a.balance, 0.0f, 1e-6f);
        EXPECT_NEAR (a.correlation, 0.2f, 1e-4f);
        const auto loudest = std::max_element (a.spectrum[0].begin(), a.spectrum[0].end()) - a.spectrum[0].begin();
        EXPECT_NEAR ((double) loudest, 85.33, 1.0);
        EXPECT_NEAR (a.spectrum[0][(size_t) loudest], 0.0f, 1.5f); // window gain puts a sine's peak at its level
        EXPECT_EQ (a.history.size(), 1u);
        EXPECT_FALSE (a.update (tap)); // no new samples: nothing changes
        EXPECT_EQ (a.history.size(), 1u);

        juce::AudioBuffer<float> zeros (2, 4800);
        zeros.clear();
        // 4800 zeros are more than the 2400-sample window, so no sine is left in it and the levels
        // sit on their -96 dB floor.
        tap.write (zeros, 0, 4800);
        ASSERT_TRUE (a.update (tap));
        EXPECT_EQ (a.peakDb[0], -96.0f);
        EXPECT_EQ (a.rmsDb[1], -96.0f);
    }

    TEST (SignalAnalyser, CorrelationMovesTowardsTheSignalsRelation)
    {
        struct Case { bool invert; bool silentRight; std::vector<float> expected; };
        // Each update closes a fifth of the remaining gap: 0.2, then 0.2 + 0.2 * 0.8 = 0.36, then
        // 0.36 + 0.2 * 0.64 = 0.488. A silent channel has no relation to measure, so the value
        // stays at zero.
        const Case cases[] = {
            { false, false, { 0.2f, 0.36f, 0.488f } },
            { true, false, { -0.2f, -0.36f, -0.488f } },
            { false, true, { 0.0f, 0.0f, 0.0f } },
        };
        for (const auto& c : cases)
        {
            SignalTap tap;
            tap.sampleRate = 8000.0;
            SignalAnalyser a;
            for (float expected : c.expected)
            {
                auto block = sine (2, 800, 8000, 440, 0.5f, c.invert);
                if (c.silentRight)
                    block.clear (1, 0, 800);
                tap.write (block, 0, 800);
                ASSERT_TRUE (a.update (tap));
                EXPECT_NEAR (a.correlation, expected, 1e-3f);
            }
        }
    }

    TEST (SignalAnalyser, PeakHoldLastsThreeSeconds)
    {
        SignalTap tap;
        tap.sampleRate = 8000.0;
        SignalAnalyser a;
        tap.write (sine (2, 800, 8000, 1000, 1.0f), 0, 800);
        ASSERT_TRUE (a.update (tap));
        const size_t bin = 64; // 1000 Hz of 8000 with a 512-point FFT
        const float loud = a.held[0][bin];
        EXPECT_GT (loud, -10.0f);

        juce::AudioBuffer<float> zeros (2, 800);
        zeros.clear();
        // Updates are timed by the clock; age the hold by hand as a timer would.
        for (int i = 0; i < 3; ++i)
        {
            tap.write (zeros, 0, 800);
            a.lastTime -= 0.9; // as if 0.9 s passed since the last update
            ASSERT_TRUE (a.update (tap));
            EXPECT_EQ (a.held[0][bin], loud) << i;
        }
        // After three steps the peak was 2.7 s old, still inside the hold; this one makes it 3.6
        // s. The held value then drops straight to the present spectrum, here the -120 dB floor.
        tap.write (zeros, 0, 800);
        a.lastTime -= 0.9;
        ASSERT_TRUE (a.update (tap));
        EXPECT_EQ (a.held[0][bin], -120.0f);
        EXPECT_EQ (a.spectrum[0][bin], -120.0f);
    }

    TEST (SignalAnalyser, KaiserWindowIsSymmetricAndPeaksAtOne)
    {
        SignalAnalyser a;
        a.prepare (8000);
        ASSERT_EQ (a.window.size(), 400u);
        EXPECT_FLOAT_EQ (a.window[0], a.window[399]);
        // At its edge a Kaiser window is I0(0) / I0(beta), and I0(0) is 1.
        EXPECT_NEAR (a.window[0], 1.0 / SignalAnalyser::besselI0 (8.95926), 1e-7);
        EXPECT_NEAR (SignalAnalyser::besselI0 (1.0), 1.2660658777520082, 1e-12);
        double sum = 0;
        for (auto w : a.window)
            sum += w;
        // A sine of amplitude A gives a spectral peak of A * sum / 2, so a gain of 2 / sum brings
        // it back to A.
        EXPECT_FLOAT_EQ (a.windowGain, (float) (2.0 / sum));
    }
}
