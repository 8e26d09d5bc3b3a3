/*
 * Measures the pitch of the left input and plays a tone or resonance tuned to it on the right
 * output, mixed with what the right channel already held; the left channel stays as it came.
 * update() turns the settings into gains and coefficients, while process() low-passes the input,
 * times its rising threshold crossings and glides phaseStep towards the period found. The
 * oscillators take their speed from phaseStep and their loudness can follow the input's envelope.
 * Both update() and resetState() use the current rate, so a change of rate needs both.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A pitch tracker: follows the period of the left input and drives an oscillator, a
            ring modulator or a tuned resonator with it on the right output. */
        class Tracker final : public MdaPlugin
        {
        public:
            Tracker() : MdaPlugin ("mda Tracker", "Pitch Shift", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (choice ("mode", "Mode", { "Sine", "Square", "Saw", "Ring", "EQ" }, 0));
                layout.add (number ("dynamics", "Dynamics", 0.0f, 100.0f, 100.0f, "%", 0));
                layout.add (number ("mix", "Mix", 0.0f, 100.0f, 100.0f, "%", 0));
                layout.add (number ("glide", "Glide", 0.0f, 100.0f, 97.0f, "%", 0));
                layout.add (number ("transpose", "Transpose", -36.0f, 36.0f, 0.0f, "semitones", 0));
                layout.add (shown (
                    "maximum", "Maximum", 0.8f, "Hz", [] (float x) { return truncated (std::pow (10.0f, 2.2f * x + 1.6f)); },
                    [] (const juce::String& text) { return (std::log10 (std::max (text.getFloatValue(), 1.0f)) - 1.6f) / 2.2f; }));
                layout.add (number ("trigger", "Trigger", -60.0f, 0.0f, -30.0f, "dB", 0));
                layout.add (number ("output", "Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                return layout;
            }

        private:
            // Same order as in createLayout(), since raw() and index() pick a parameter by this
            // number; move one and the other must follow.
            enum { modeSetting, dynamicsSetting, mix, glideSetting, transpose, maximum, trigger, output };
            // In the order of the mode choices. eq has to stay last, because update() tests mode <
            // eq.
            enum { sineWave, squareWave, sawWave, ring, eq };

            void update() override
            {
                auto rate = (float) currentRate();
                mode = index (modeSetting);

                // The 50 Hz detector low-pass, by the one-pole rule that holds at high rates too.
                coefficient = resonantCoefficient (50.0f, rate);
                // A one-pole stage has a gain of 1 / (1 - coefficient) at 0 Hz. This one factor
                // makes up for both stages in process().
                filterGain = (1.0f - coefficient) * (1.0f - coefficient);

                auto gl = raw (glideSetting) / 100.0f;
                // The share of the remaining distance covered at a measured period: 97% gives
                // about 0.94, and 0% leaves the pitch where it is.
                glide = gl * gl;
                threshold = std::pow (10.0f, (raw (trigger) + 60.0f) * 3.0f / 60.0f - 3.8f);

                // Both limits are in samples. At 48000 Hz a maximum of 0.8 means 2291 Hz or 20
                // samples, and the 30 Hz floor means 1600.
                shortest = (int) (rate / std::pow (10.0f, 2.2f * raw (maximum) + 1.6f));
                longest = (int) (rate / 30.0f);
                ratio = std::pow (1.0594631f, (float) std::nearbyint (raw (transpose)));

                auto o = std::pow (10.0f, raw (output) / 20.0f);
                auto d = raw (dynamicsSetting) / 100.0f;
                auto m = raw (mix) / 100.0f;
                if (mode < eq)
                {
                    dynamicsGain = d * o * 0.6f * m;
                    dry = o * std::sqrt (1.0f - m);
                    wet = (1.0f - d) * o * 0.3f * m;
                }
                else
                {
                    dynamicsGain = 0.0f;
                    dry = o * (1.0f - m);
                    wet = o * (0.02f * m - 0.004f);
                }

                release = std::pow (10.0f, -10.0f / rate);
            }

            void resetState() override
            {
                phase = sawValue = envelope = fraction = state1 = state2 = r1 = r2 = previous = 0.0f;
                // A starting speed in radians per sample, about 16 Hz, which holds until a period
                // is measured. The sawtooth stands still until then.
                phaseStep = 100.0f / (float) currentRate();
                sawStep = 0.0f;
                count = 0;
                armed = 0;
                cosine = std::cos (0.01f);
                sine = std::sin (0.01f);
            }

            void process (float* left, float* right, int n) override
            {
                const auto twoPi = juce::MathConstants<float>::twoPi;
                const auto pi = juce::MathConstants<float>::pi;

                for (int i = 0; i < n; ++i)
                {
                    auto x = left[i];
                    auto level = std::abs (x);
                    envelope = level > envelope ? (level + envelope) * 0.5f : envelope * release;

                    state1 = coefficient * state1 + filterGain * x;
                    state2 = coefficient * state2 + state1;
                    auto s = state2;

                    if (s > threshold)
                    {
                        // Just the first sample above the threshold counts. armed returns to 0
                        // once the signal is no longer above the threshold and more than shortest
                        // samples have passed, so overtones that cross sooner are ignored.
                        if (armed <= 0)
                        {
                            if (count < longest)
                            {
                                // Extends the line through the last two samples to zero, to place
                                // the crossing between samples: with previous at -0.01 and s at
                                // 0.03, it lies 0.75 samples back. While the threshold stands
                                // still, previous is not above it, so the divisor is positive.
                                auto dn = s / (s - previous);
                                // The count is corrected at both ends: 100 samples with an old
                                // fraction of 0.25 and a dn of 0.75 make 99.5. The old fraction is
                                // needed here, so it is replaced afterwards.
                                auto target = ratio * twoPi / ((float) count + fraction - dn);
                                phaseStep += glide * (target - phaseStep);
                                fraction = dn;
                                // sawValue wraps at 2 where phase wraps at 2 pi, so this step
                                // gives both the same period.
                                sawStep = phaseStep / pi;
                                if (mode == eq)
                                {
                                    cosine = std::cos (4.0f * phaseStep);
                                    sine = std::sin (4.0f * phaseStep);
                                }
                            }
                            count = 0;
                        }
                        armed = 1;
                    }
                    else if (count > shortest)
                    {
                        armed = 0;
                    }

                    // The cap keeps a long silence from overflowing the count.
                    count = std::min (count, 99999) + 1;
                    previous = s;
                    phase = wrapPhase (phase + phaseStep, twoPi);

                    float value;
                    switch (mode)
                    {
                        case sineWave: value = std::sin (phase); break;
                        case squareWave: value = std::sin (phase) > 0.0f ? 0.5f : -0.5f; break;
                        case sawWave:
                            sawValue = wrapPhase (sawValue + sawStep, 2.0f);
                            value = sawValue - 1.0f;
                            break;
                        case ring: value = x * std::sin (phase); break;
                        default:
                        {
                            // Turns the pair r1, r2 by the angle of cosine and sine, shrinks it by
                            // 0.996 and adds x, so it rings at that angle and dies away without
                            // input. r2 needs the old r1, so r1 is replaced last.
                            auto y = x + r1 * cosine - r2 * sine;
                            r2 = 0.996f * (r1 * sine + r2 * cosine);
                            r1 = 0.996f * y;
                            value = y;
                            break;
                        }
                    }

                    right[i] = dry * right[i] + value * (wet + dynamicsGain * envelope);
                }

                if (std::abs (state1) < 1.0e-10f)
                    state1 = state2 = r1 = r2 = 0.0f;
            }

            int mode = sineWave, shortest = 0, longest = 0, count = 0, armed = 0;
            float coefficient = 0.0f, filterGain = 0.0f, glide = 0.0f, threshold = 0.0f, ratio = 1.0f;
            float dynamicsGain = 0.0f, dry = 0.0f, wet = 0.0f, release = 0.0f;
            float phase = 0.0f, phaseStep = 0.0f, sawStep = 0.0f, sawValue = 0.0f, envelope = 0.0f, fraction = 0.0f;
            float state1 = 0.0f, state2 = 0.0f, r1 = 0.0f, r2 = 0.0f, previous = 0.0f, cosine = 1.0f, sine = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaTracker()
    {
        return std::make_unique<Tracker>();
    }
}
