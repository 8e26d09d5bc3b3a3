/*
 * Renders ElectricPiano offline and judges it by the samples it returns. Each test prepares a
 * piano at a sample rate, queues a chord with play, then pulls blocks with render, so time passes
 * only as samples are rendered. Level limits are checked as peaks over sample ranges. Where one
 * voice or chord must be singled out, a second piano given just the expected notes serves as the
 * reference, which relies on equal input giving equal output.
 */
#include "analysis/ElectricPiano.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        std::vector<float> render (ElectricPiano& piano, int numSamples)
        {
            std::vector<float> out ((size_t) numSamples);
            piano.render (out.data(), nullptr, numSamples);
            return out;
        }

        // The end is clamped to the vector's size, and an empty range gives 0.
        float peak (const std::vector<float>& samples, size_t from, size_t to)
        {
            float p = 0;
            for (size_t i = from; i < std::min (to, samples.size()); ++i)
                p = std::max (p, std::abs (samples[i]));
            return p;
        }
    }

    TEST (ElectricPiano, SoundsAChordWithoutAllocatingAndEndsOnItsOwn)
    {
        ElectricPiano piano;
        piano.prepare (48000.0);
        piano.play ({ 60, 64, 67 });

        // Allocated before the counter's scope opens, so these buffers don't count against render.
        // Twenty blocks of 512 are 10240 samples, about 0.21 s, and left ends up holding the last
        // block alone.
        std::vector<float> left (512), right (512);
        {
            test::ScopedAllocationCount count;
            for (int block = 0; block < 20; ++block)
                piano.render (left.data(), right.data(), 512);
            if (test::ScopedAllocationCount::isAvailable())
                EXPECT_EQ (count.get(), 0);
        }
        EXPECT_TRUE (piano.isSounding());
        EXPECT_GT (peak (left, 0, 512), 0.01f);
        EXPECT_EQ (left, right);

        // Held for two seconds at most, then released: silent well before four seconds.
        const auto rest = render (piano, 48000 * 4);
        EXPECT_GT (peak (rest, 0, 48000), 0.001f);
        // The rest starts 0.21 s into the chord, so this window covers about 3.2 to 4.2 s after
        // play. Exact zero is asked for: a tail that merely gets very quiet fails.
        EXPECT_EQ (peak (rest, 48000 * 3, 48000 * 4), 0.0f);
        render (piano, 16);
        EXPECT_FALSE (piano.isSounding());
    }

    TEST (ElectricPiano, ANewChordReleasesTheOldOneWithoutAClick)
    {
        ElectricPiano piano, alone;
        piano.prepare (48000.0);
        alone.prepare (48000.0);
        piano.play ({ 40 });
        render (piano, 24000);
        piano.play ({ 90 });
        alone.play ({ 90 });
        const auto out = render (piano, 60000);
        const auto reference = render (alone, 60000);

        // What the old note adds: it goes on at first and fades over about 80 ms, no cut.
        std::vector<float> old (out.size());
        // Both pianos start note 90 at the same moment, so subtracting the one that plays it alone
        // leaves just the released note 40.
        for (size_t i = 0; i < out.size(); ++i)
            old[i] = out[i] - reference[i];
        // At 48 kHz these are the first 10 ms after the change and the 10 ms from 200 ms on. The
        // second must be above zero, which rules out a cut, yet under a fifth of the first.
        const float first = peak (old, 0, 480), later = peak (old, 9600, 10080);
        EXPECT_GT (first, 0.02f);
        EXPECT_GT (later, 0.0f);
        EXPECT_LT (later, 0.2f * first);
        EXPECT_LT (peak (old, 48000, 60000), 1e-5f);
    }

    TEST (ElectricPiano, KeepsEightValidNotesAndDropsAChordWhenTheQueueIsFull)
    {
        ElectricPiano ten, eight;
        ten.prepare (48000.0);
        eight.prepare (48000.0);
        // -1 and 128 lie outside the MIDI range of 0 to 127 and must not use up places. Of the ten
        // valid notes the first eight, 40 to 54, stay; 56 and 58 go.
        ten.play ({ -1, 128, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58 });
        eight.play ({ 40, 42, 44, 46, 48, 50, 52, 54 });
        EXPECT_EQ (render (ten, 2048), render (eight, 2048));

        // Seven chords wait at most; the eighth is dropped, so the last one heard is the seventh.
        ElectricPiano queued, seventh;
        queued.prepare (48000.0);
        seventh.prepare (48000.0);
        // Nothing is rendered between these calls, so the queue can't drain. The chords are notes
        // 60 to 67: the seventh is 66, and 67 is the one dropped.
        for (int chord = 0; chord < 8; ++chord)
            queued.play ({ 60 + chord });
        seventh.play ({ 66 });
        const auto a = render (queued, 80000), b = render (seventh, 80000);
        // Samples from 72000 on are 1.5 s in, late enough for the replaced chords to have faded.
        // This check makes sure the comparison below isn't between two silences.
        EXPECT_GT (peak (b, 72000, 72100), 0.001f);
        for (size_t i = 72000; i < 72100; ++i)
            ASSERT_NEAR (a[i], b[i], 1e-5f) << i;
    }

    TEST (ElectricPiano, TheTineIsLeftOutWhereItWouldAlias)
    {
        // At 8 kHz, A3 (220 Hz) keeps its 14x partial (3080 Hz); middle C's (3663 Hz) is left out.
        const auto levelAt = [] (const std::vector<float>& x, double frequency, double rate)
        {
            const double w = juce::MathConstants<double>::twoPi * frequency / rate;
            // Hann-windowed, so the loud fundamental does not leak up to the partial.
            double re = 0, im = 0;
            const double n = (double) x.size();
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double hann = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) i / n);
                re += hann * x[i] * std::cos (w * (double) i);
                im -= hann * x[i] * std::sin (w * (double) i);
            }
            // A sine of amplitude A sums to A * n / 2, and the Hann window's mean of 0.5 halves
            // that, so 4 / n gives back A.
            return 4.0 * std::sqrt (re * re + im * im) / n;
        };

        for (const int note : { 57, 60 })
        {
            ElectricPiano piano;
            piano.prepare (8000.0);
            piano.play ({ note });
            const auto out = render (piano, 400);
            // Note 57 is 12 semitones below 69, so 440 * 0.5 * 14 = 3080 Hz. Both partials are
            // under the 4000 Hz Nyquist limit, so the cutoff being tested lies between them.
            const double partial = 14.0 * 440.0 * std::pow (2.0, (note - 69) / 12.0);
            const double level = levelAt (out, partial, 8000.0);
            if (note == 57)
                EXPECT_GT (level, 1e-3) << note;
            else
                EXPECT_LT (level, 1e-4) << note;
        }
    }
}
