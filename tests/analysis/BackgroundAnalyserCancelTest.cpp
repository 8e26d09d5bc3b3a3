// The content analysis of a long recording, with its search for problems, hears a cancel within
// a tenth of a second of work at any point of any phase: the editor waits for it when it closes,
// and a quit with it.
#include "analysis/BackgroundAnalyser.h"

#include "SanitizerBuild.h"
#include "TestSupport.h"
#include "analysis/AnalysisTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace varn
{
    namespace
    {
        constexpr double boundMs = VARN_SANITIZED_BUILD ? 400.0 : 100.0;
        constexpr double twoPi = juce::MathConstants<double>::twoPi;

        double wallMs()
        {
            return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
        }

        using Sample = std::function<float (double t, juce::Random&)>;

        /** Fifteen minutes: a minute of the sound, played fifteen times over (the analysis never
            looks a minute back). */
        EditList fifteenMinutes (double rate, const Sample& sample)
        {
            juce::AudioBuffer<float> buffer (1, (int) (60.0 * rate));
            juce::Random random (11);
            auto* out = buffer.getWritePointer (0);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                out[i] = sample (i / rate, random);
            const auto minute = test::listOf (std::move (buffer), rate);
            EditList list (1, rate);
            for (int m = 0; m < 15; ++m)
                list.append (minute);
            return list;
        }

        /** A buzzing voice that comes and goes over a loud mains hum: the low-heavy road with its
            filtered copy of the signal, and blocks that look like speech. */
        float voiceOverHum (double t, juce::Random& random)
        {
            const auto voice = std::fmod (t, 1.3) < 0.8 ? 0.2 * std::pow (std::sin (juce::MathConstants<double>::pi * 140.0 * t), 8.0) : 0.0;
            return (float) (0.5 * std::sin (twoPi * 50.0 * t) + voice) + 0.01f * (random.nextFloat() - 0.5f);
        }

        /** Syllables four a second of a gliding, buzzing tone over a little white noise, with a
            50 Hz hum under it: speech-like blocks that are tested for repeating themselves, and
            the hum's notches. */
        float syllables (double t, juce::Random& random)
        {
            const auto swell = std::max (0.0, std::sin (twoPi * 2.0 * t));
            const auto pitch = 180.0 + 40.0 * std::sin (0.9 * t);
            return (float) (0.3 * swell * std::sin (twoPi * pitch * t + 3.0 * std::sin (twoPi * 2.0 * pitch * t))
                            + 0.02 * std::sin (twoPi * 50.0 * t))
                   + 0.02f * (random.nextFloat() - 0.5f);
        }

        /** Plucked chords, eight a second, each struck at once over pink noise: every stroke is a
            candidate the click search has to look at. */
        struct Plucks
        {
            double b0 = 0, b1 = 0, b2 = 0;
            float operator() (double t, juce::Random& random)
            {
                const auto white = random.nextFloat() * 2.0 - 1.0;
                b0 = 0.99765 * b0 + white * 0.0990460;
                b1 = 0.96300 * b1 + white * 0.2965164;
                b2 = 0.57000 * b2 + white * 1.0526913;
                const double roots[] = { 110.0, 87.3, 130.8, 98.0 };
                const auto age = std::fmod (t, 0.125);
                const auto root = roots[(int) (t / 2.0) % 4] * ((int) (t / 0.125) % 3 == 0 ? 2.0 : 1.0);
                double value = 0.0;
                for (const auto ratio : { 1.0, 1.5, 2.0, 2.52 })
                    value += 0.12 * std::exp (-age * 25.0 * ratio) * std::sin (twoPi * root * ratio * age);
                return (float) (value + 0.01 * (b0 + b1 + b2));
            }
        };

        /** One run of the analyser's work whose progress notes when each question came, in this
            thread's processor time (a loaded machine's waits don't count), and says stop from
            the first question at or after cancelAtMs. */
        struct Job
        {
            explicit Job (double cancelAt = -1.0) : cancelAtMs (cancelAt) {}

            bool ask()
            {
                const auto t = test::threadCpuMs() - started;
                longestGapMs = std::max (longestGapMs, t - lastMs);
                lastMs = t;
                return cancelAtMs < 0.0 || t < cancelAtMs;
            }

            bool go (const DocumentState& state)
            {
                const auto found = BackgroundAnalyser::analyseState (state, true, [this] (double) { return ask(); });
                endedMs = test::threadCpuMs() - started;
                return found.has_value();
            }

            const double cancelAtMs;
            const double started = test::threadCpuMs();
            double lastMs = 0.0, longestGapMs = 0.0, endedMs = 0.0;
        };
    }

    TEST (BackgroundAnalyser, HearsACancelWithinATenthOfASecondInEveryPhaseOfALongRecording)
    {
        // Each is also cancelled once at its own point of the work, so that the cancels fall in
        // different phases (the first pass, the pitch, the classes and the clicks).
        struct Input { const char* name; double rate; Sample sample; std::vector<double> cancelAt; };
        const Input inputs[] = {
            { "voice over hum", 16000.0, voiceOverHum, { 0.15, 0.55 } },
            { "syllables", 16000.0, syllables, { 0.3, 0.7 } },
            { "plucks", 22050.0, Plucks(), { 0.45, 0.8 } },
        };

        for (const auto& input : inputs)
        {
            SCOPED_TRACE (input.name);
            const DocumentState state (fifteenMinutes (input.rate, input.sample), MarkerList());
            const test::ScopedCpuLimit oneCore { 1 };

            // The whole work: a cancel would be heard at the next question, however late it came.
            Job whole;
            ASSERT_TRUE (whole.go (state));
            EXPECT_LT (whole.longestGapMs, boundMs) << "went unasked for " << whole.longestGapMs << " ms";
            EXPECT_LT (whole.endedMs - whole.lastMs, boundMs) << "went on after the last question";

            for (const auto fraction : input.cancelAt)
            {
                // A run a little quicker than the first may be done before its cancel comes.
                Job cancelled (whole.endedMs * fraction);
                const auto finished = cancelled.go (state);
                EXPECT_TRUE (! finished || cancelled.endedMs < cancelled.cancelAtMs) << fraction;
                EXPECT_LT (cancelled.endedMs - cancelled.cancelAtMs, boundMs) << "cancelled at " << cancelled.cancelAtMs << " ms";
            }
        }
    }

    // With a second core the analysis shares its work with a thread of its own, which must stop
    // as soon: a stop is timed on the clock, as the editor waits for it.
    TEST (BackgroundAnalyser, StopsWithinATenthOfASecondOnTwoCores)
    {
        if (juce::SystemStats::getNumCpus() < 2)
            GTEST_SKIP() << "one core";
        const DocumentState state (fifteenMinutes (16000.0, syllables), MarkerList());
        const test::ScopedCpuLimit twoCores { 2 };
        const auto started = wallMs();
        ASSERT_TRUE (BackgroundAnalyser::analyseState (state, true, {}).has_value());
        const auto whole = wallMs() - started;

        for (int k = 1; k <= 4; ++k)
        {
            const auto cancelAt = wallMs() + whole * k / 5.0;
            const auto found = BackgroundAnalyser::analyseState (state, true, [&] (double) { return wallMs() < cancelAt; });
            const auto ended = wallMs();
            EXPECT_TRUE (! found.has_value() || ended < cancelAt) << k;
            EXPECT_LT (ended - cancelAt, boundMs) << "cancel " << k << " of 4";
        }
    }
}
