/*
 * Checks the effect processes end to end: parameters go in by name, renderAll runs the process
 * over a whole list, and the resulting audio is compared with the input or with levels worked out
 * by hand. The functions that turn parameters into filter sections and compressor settings are
 * also tested on their own, so a wrong default shows up apart from the rendering. Loudness is
 * measured by up to three separate meters, one of them an external ffmpeg process that may be
 * absent.
 */
#include "processing/analysis/LoudnessMeter.h"
#include "processing/EffectProcesses.h"
#include "LoudnessReference.h"
#include "ProcessTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <numbers>

namespace varn
{
    namespace
    {
        using test::params;

        // ffmpeg's own meter over a float WAV file; nan when ffmpeg is not there.
        double ffmpegLoudness (const juce::AudioBuffer<float>& b, double rate)
        {
            // Both NaN and a real loudness are doubles, so callers must test with std::isnan
            // before comparing.
            test::TempFolder folder;
            const auto file = folder.file ("loudness.wav");
            {
                // The inner scope destroys the writer before ffmpeg starts. Until then the header
                // may be incomplete and samples may still be buffered, and ffmpeg would read a
                // truncated file.
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) b.getNumChannels(), 32, {}, 0));
                if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples()))
                    return std::nan ("");
            }

            juce::ChildProcess ffmpeg;
            // The null output makes ffmpeg decode and meter the whole file without writing audio;
            // the measurement arrives as log text.
            if (! ffmpeg.start (juce::StringArray { "ffmpeg", "-nostats", "-hide_banner", "-i", file.getFullPathName(),
                                                    "-af", "ebur128", "-f", "null", "-" }))
                return std::nan ("");

            // This blocks until ffmpeg has finished, so the summary is in the text.
            const auto output = ffmpeg.readAllProcessOutput();
            // The summary's "I:" line comes last.
            const auto summary = output.fromLastOccurrenceOf ("Integrated loudness:", false, false);
            // The filter also logs running values with their own "I:", which is why the search
            // starts after the last heading. From "I: -16.0 LUFS" this leaves "-16.0".
            const auto value = summary.fromFirstOccurrenceOf ("I:", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
            return value.isEmpty() ? std::nan ("") : value.getDoubleValue();
        }
    }

    TEST (ParametricEQ, SectionsFollowTheParameters)
    {
        // Bands that would do nothing get no section. A gain of 0.005 dB counts as nothing and
        // 0.02 dB does not, so the threshold lies between them.
        EXPECT_TRUE (makeParametricEQ ({}, 48000.0).empty());
        EXPECT_TRUE (makeParametricEQ (params ({ { "mid1Gain", 0.005 } }), 48000.0).empty());
        EXPECT_EQ (makeParametricEQ (params ({ { "mid1Gain", 0.02 } }), 48000.0).size(), 1u);

        const auto all = makeParametricEQ (params ({ { "lowCut", 80 }, { "lowShelfGain", 3 }, { "mid1Gain", -4 },
                                                     { "mid2Gain", 2 }, { "highShelfGain", -6 }, { "highCut", 30000 } }),
                                           48000.0);
        // The order is fixed: low cut, low shelf, mid 1, mid 2, high shelf, high cut. The indices
        // below depend on it.
        ASSERT_EQ (all.size(), 6u);
        // The high cut above 0.475 x the rate filters there; the low cut is -3 dB at its frequency.
        Biquad limit;
        // 0.475 * 48000 = 22800. The coefficients must match exactly, so the Q has to be the same
        // double, 1 / sqrt (2).
        limit.setParameters (Biquad::Type::lowPass, 48000.0, 22800.0, 0.7071067811865476, 0);
        EXPECT_EQ (all[5].b0, limit.b0);
        EXPECT_NEAR (all[0].getMagnitudeDb (80.0, 48000.0), -3.01, 0.01);
        EXPECT_NEAR (all[1].getMagnitudeDb (10.0, 48000.0), 3.0, 0.05);
        // No mid frequency was passed, so 500 Hz here and 2500 Hz below are the defaults. A
        // peaking band has its full gain exactly at its centre, hence the tight tolerance.
        EXPECT_NEAR (all[2].getMagnitudeDb (500.0, 48000.0), -4.0, 1e-6);
        EXPECT_NEAR (all[3].getMagnitudeDb (2500.0, 48000.0), 2.0, 1e-6);
    }

    TEST (ParametricEQ, DefaultsPassAudioUnchangedAndBandsFilterEachChannel)
    {
        const auto input = test::noise (2, 5000);
        ParametricEQ identity;
        // With no sections the samples must come back bit for bit, so the comparison is exact.
        const auto same = test::renderAll (identity, test::makeList (input));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 5000; ++i)
                ASSERT_EQ (same.getSample (c, i), input.getSample (c, i));

        // A 1 kHz sine through +6 dB at 1 kHz comes out twice as loud, in both channels.
        const auto sine = test::makeBuffer (2, 48000, [] (int c, int i)
        {
            // The channel index shifts the phase, so the two channels carry different samples.
            return 0.25 * std::sin (2.0 * std::numbers::pi * 1000.0 * i / 48000.0 + c);
        });
        ParametricEQ eq;
        const auto boosted = test::renderAll (eq, test::makeList (sine), params ({ { "mid1Freq", 1000 }, { "mid1Gain", 6.0 } }));
        // The first half second is left out to let the filter settle. The rest holds 500 whole
        // cycles, so the RMS does not depend on the phase.
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR (boosted.getRMSLevel (c, 24000, 24000) / sine.getRMSLevel (c, 24000, 24000),
                         std::pow (10.0, 6.0 / 20.0), 1e-3);
    }

    TEST (CompressorProcess, SettingsAndRender)
    {
        const auto defaults = makeCompressorSettings ({});
        EXPECT_EQ (defaults.threshold, -20.0f);
        EXPECT_EQ (defaults.ratio, 4.0f);
        EXPECT_TRUE (defaults.softKnee);
        EXPECT_TRUE (defaults.autoMakeup);
        EXPECT_EQ (defaults.kneeWidth, 4.0f);

        const auto hard = makeCompressorSettings (params ({ { "knee", 0 }, { "autoMakeup", 0 }, { "makeup", 3 } }));
        EXPECT_FALSE (hard.softKnee);
        EXPECT_FALSE (hard.autoMakeup);
        EXPECT_EQ (hard.makeup, 3.0f);

        // A steady full-scale square settles at -20 + 20/4 = -15 dB, plus 7.5 dB of makeup.
        const auto square = test::makeBuffer (1, 48000, [] (int, int i) { return (i / 24) % 2 ? 1.0 : -1.0; });
        CompressorProcess compressor;
        // Automatic makeup is still on by default. It adds half of the 15 dB reduction at full
        // scale, so the output settles at -15 + 7.5 = -7.5 dB.
        const auto out = test::renderAll (compressor, test::makeList (square), params ({ { "knee", 0 } }));
        EXPECT_NEAR (20.0 * std::log10 (out.getMagnitude (0, 40000, 8000)), -7.5, 0.2);
    }

    TEST (ReverbProcess, DryOnlyIsUnchangedAndWetOnlyIsReverberation)
    {
        const auto input = test::noise (2, 4000);
        ReverbProcess dry;
        // The parameters are percentages: a dry value of 100 is a gain of exactly 1.
        const auto same = test::renderAll (dry, test::makeList (input), params ({ { "wet", 0 }, { "dry", 100 } }));
        for (int i = 0; i < 4000; ++i)
            ASSERT_EQ (same.getSample (0, i), input.getSample (0, i));

        ReverbProcess wet;
        const auto tail = test::renderAll (wet, test::makeList (input), params ({ { "dry", 0 } }));
        // The process keeps the selection's length, so reverberation beyond frame 4000 is cut off.
        EXPECT_EQ (tail.getNumSamples(), 4000);
        EXPECT_EQ (tail.getMagnitude (0, 0, 1000), 0.0f);   // shorter than the first comb at 48 kHz
        // The shortest comb is 1215 samples long at 48 kHz, so sound has come through by frame
        // 1300.
        EXPECT_GT (tail.getMagnitude (0, 1300, 2700), 0.0f);
    }

    TEST (LoudnessNormalize, PinkNoiseReachesTheTargetByEveryMeter)
    {
        const double rate = 48000.0;
        const auto noise = test::pinkNoise (2, (int) rate * 20, 0.05f, 11);
        LoudnessNormalize lufs;
        // A ceiling of 0 dBFS that the quiet noise never reaches: the target decides.
        const auto out = test::renderAll (lufs, test::makeList (noise, rate), params ({ { "target", -16 }, { "ceiling", 0 } }));
        ASSERT_EQ (out.getNumSamples(), noise.getNumSamples());

        LoudnessMeter meter (2, rate);
        meter.process (out, out.getNumSamples());
        EXPECT_NEAR (meter.getIntegrated(), -16.0, 0.1);
        EXPECT_NEAR (test::referenceLoudness (out, rate), -16.0, 0.1);

        const double byFfmpeg = ffmpegLoudness (out, rate);
        // The skip ends the test, so it stands after the two meters that need no external program.
        if (std::isnan (byFfmpeg))
            GTEST_SKIP() << "ffmpeg is not available";
        EXPECT_NEAR (byFfmpeg, -16.0, 0.1);
    }

    TEST (LoudnessNormalize, CeilingAndUnmeasurableSelections)
    {
        const double rate = 48000.0;
        // A -20 dBFS sine in one channel (-23 LUFS) with a -3 dBFS click: min(7, 2) = 2 dB.
        auto tone = test::makeBuffer (2, 96000, [] (int c, int i)
        {
            return c == 0 ? 0.1 * std::sin (2.0 * std::numbers::pi * 1000.0 * i / 48000.0) : 0.0;
        });
        // The peak and the loudness come from different channels, so the gain must use the highest
        // peak of both. The default target of -16 LUFS asks for -16 + 23 = 7 dB, the default
        // ceiling of -1 dBFS allows -1 + 3 = 2 dB, and the smaller one wins.
        tone.setSample (1, 50000, std::pow (10.0f, -3.0f / 20.0f));

        LoudnessNormalize lufs;
        // The gain is known after the render, so the process must run before getGain is read.
        test::renderAll (lufs, test::makeList (tone, rate));
        EXPECT_NEAR (20.0 * std::log10 (lufs.getGain()), 2.0, 0.01);

        // 0.3 s cannot be measured: unchanged.
        const auto shortTone = test::makeBuffer (1, 14400, [] (int, int i) { return 0.1 * std::sin (i * 0.1); });
        LoudnessNormalize tooShort;
        const auto same = test::renderAll (tooShort, test::makeList (shortTone, rate));
        EXPECT_EQ (tooShort.getGain(), 1.0f);
        for (int i = 0; i < 14400; ++i)
            ASSERT_EQ (same.getSample (0, i), shortTone.getSample (0, i));
    }
}
