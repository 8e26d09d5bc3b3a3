/*
 * Feeds the tempo estimator synthetic beats and signals without a beat, and expects a value close
 * to the true tempo or none. The noise made here comes from generators with fixed seeds, so it is
 * the same on each run. The last test goes through a Document, where a found tempo becomes state
 * and a history entry, and a failed search changes neither.
 */
#include "analysis/core/TempoEstimator.h"

#include "document/Document.h"
#include "document/DocumentFixtures.h"

#include <gtest/gtest.h>

namespace varn
{
    TEST (TempoEstimator, FindsSteadyBeatsAcrossTempiAndRates)
    {
        struct Case { double bpm; double rate; double seconds; };
        for (const auto& c : { Case { 120.0, 44100.0, 12.0 }, Case { 90.0, 48000.0, 15.0 }, Case { 174.0, 44100.0, 10.0 },
                               Case { 63.0, 22050.0, 20.0 }, Case { 128.0, 96000.0, 8.0 } })
        {
            const auto list = test::makeEditList (test::makeBeats (c.bpm, c.seconds, c.rate), c.rate);
            const auto tempo = TempoEstimator::estimate (list, { 0, list.getLength() });
            ASSERT_TRUE (tempo.has_value()) << c.bpm;
            // The tolerance is 0.1 percent, 0.12 at 120 bpm, so half or double the tempo fails.
            EXPECT_NEAR (*tempo, c.bpm, c.bpm * 0.001) << c.rate;
        }
    }

    TEST (TempoEstimator, QuieterOffBeatsDoNotDoubleTheTempo)
    {
        const double rate = 44100.0, bpm = 100.0;
        const auto period = 60.0 / bpm * rate;
        for (const double offBeat : { 0.1, 0.2, 0.3 })
        {
            auto buffer = test::makeBeats (bpm, 15.0, rate);
            juce::Random random (3);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // Seconds since the last off-beat. The period is 26460 samples, so the age is zero
                // at sample 13230, half a period in, and again one period later; the burst fades
                // to about a third in 17 ms.
                const auto age = std::fmod (i + period / 2, period) / rate;
                const auto burst = (float) (offBeat * std::exp (-age * 60.0) * (random.nextFloat() * 2.0f - 1.0f));
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.addSample (c, i, burst);
            }
            const auto list = test::makeEditList (buffer, rate);
            const auto tempo = TempoEstimator::estimate (list, { 0, list.getLength() });
            ASSERT_TRUE (tempo.has_value()) << offBeat;
            EXPECT_NEAR (*tempo, bpm, 0.1) << "off-beats at " << offBeat;
        }
    }

    TEST (TempoEstimator, FindsNoneWithoutASteadyBeat)
    {
        const double rate = 44100.0;
        const auto length = (int) (10 * rate);
        juce::AudioBuffer<float> noise (1, length), silence (2, length), sine (1, length), random (1, length);
        // A new AudioBuffer is not zeroed. The random buffer needs clearing because bursts are
        // added to it, while noise and sine are written in full below.
        silence.clear();
        juce::Random generator (3);
        random.clear();
        for (int i = 0; i < length; ++i)
        {
            noise.setSample (0, i, generator.nextFloat() - 0.5f);
            sine.setSample (0, i, 0.5f * (float) std::sin (i * 0.05));
        }
        // Bursts at random times: onsets, but no period.
        for (int burst = 0; burst < 40; ++burst)
        {
            // The bound leaves room for a whole burst of 4410 samples, 0.1 s, before the buffer's
            // end.
            const auto start = generator.nextInt (length - 4410);
            for (int i = 0; i < 4410; ++i)
                random.addSample (0, start + i, 0.5f * (float) std::exp (-i / 1000.0) * (generator.nextFloat() - 0.5f));
        }

        for (auto* buffer : { &noise, &silence, &sine, &random })
        {
            const auto list = test::makeEditList (*buffer, rate);
            EXPECT_FALSE (TempoEstimator::estimate (list, { 0, list.getLength() }).has_value())
                << (buffer == &noise ? "noise" : buffer == &silence ? "silence" : buffer == &sine ? "sine" : "random bursts");
        }

        const auto beatsList = test::makeEditList (test::makeBeats (120.0, 10.0, rate), rate);
        // At 120 bpm, 1.5 s is three beat periods.
        EXPECT_FALSE (TempoEstimator::estimate (beatsList, { 0, (juce::int64) (1.5 * rate) }).has_value())
            << "too short for a few beats";
        // The range starts before the document and covers only its first 100 samples.
        EXPECT_FALSE (TempoEstimator::estimate (beatsList, { -1000, 100 }).has_value());
    }

    TEST (TempoEstimator, AnalyzeLooksAtTheFirstMinuteOfTheSelectionOrOfTheDocument)
    {
        const double rate = 22050.0;
        auto audio = test::makeBeats (100.0, 75.0, rate, 1);
        // The beat starts after a minute and five seconds of silence.
        audio.clear (0, 0, (int) (65 * rate));
        Document document (test::makeEditList (audio, rate), MarkerList());

        EXPECT_FALSE (TempoEstimator::analyze (document)) << "the document's first minute is silent";
        // A failed search must leave the tempo unset, which is zero or below, and add no history
        // entry.
        EXPECT_LE (document.getState()->tempo, 0.0);
        EXPECT_TRUE (document.getHistory().empty());

        document.setSelection ({ (juce::int64) (65 * rate), (juce::int64) (75 * rate) });
        ASSERT_TRUE (TempoEstimator::analyze (document));
        EXPECT_NEAR (document.getState()->tempo, 100.0, 0.5);
        // The expected first beat is exactly the selection's start, with no tolerance.
        EXPECT_EQ (document.getState()->firstBeat, (juce::int64) (65 * rate));
        EXPECT_EQ (document.getHistory().size(), 1u);
    }
}
