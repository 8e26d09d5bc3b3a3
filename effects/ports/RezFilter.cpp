/*
 * Sweeps a resonant filter over the sum of both channels and writes the same result to both. For
 * each sample process() updates an envelope, then an oscillator value, adds both to the base
 * cutoff, limits the total and runs two chained filter stages. With a trigger threshold of 0 the
 * envelope follows the input level; otherwise each upward crossing of the threshold starts a rise
 * to nearly 1 and a fall. update() prepares the factors, while the envelope, phase and filter
 * states last across blocks until resetState().
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A resonant two-pole low-pass of the mono sum whose cutoff follows an envelope (free or
            triggered) and an oscillator (sine or sample-and-hold). */
        class RezFilter final : public MdaPlugin
        {
        public:
            explicit RezFilter (SampleRateCell cell)
                : MdaPlugin ("mda RezFilter", "Filter", createLayout (cell), cell)
            {
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (SampleRateCell cell)
            {
                auto rateOf = [cell] { return cell->load (std::memory_order_acquire); };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (number ("freq", "Frequency", 0.0f, 100.0f, 33.0f, "%", 0));
                layout.add (number ("res", "Resonance", 0.0f, 100.0f, 70.0f, "%", 0));
                layout.add (number ("output", "Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                layout.add (number ("envDepth", "Envelope Depth", -100.0f, 100.0f, 70.0f, "%", 0));
                layout.add (shown ("attack", "Attack", 0.0f, "ms", [rateOf] (float x) {
                    // 301.0301 is 1000 * log10 (2), so the text is the time in milliseconds in
                    // which the distance to the goal halves.
                    return juce::String (timeOf (std::pow (10.0, -0.01 - 4.0 * x), 301.0301, rateOf()), 2);
                }));
                layout.add (shown ("release", "Release", 0.5f, "ms", [rateOf] (float x) {
                    // The default 0.5 gives a step of 10^-4, which halves the envelope in about
                    // 157 ms at 44.1 kHz.
                    return nearest (timeOf (std::pow (10.0, -2.0 - 4.0 * x), 301.0301, rateOf()));
                }));
                layout.add (number ("lfoDepth", "LFO Depth (S+H | Sine)", -100.0f, 100.0f, 70.0f, "%", 0));
                layout.add (shown (
                    "lfoRate", "LFO Rate", 0.4f, "Hz", [] (float x) { return juce::String (std::pow (10.0f, 4.0f * x - 2.0f), 2); },
                    [] (const juce::String& text) { return (std::log10 (std::max (text.getFloatValue(), 0.01f)) + 2.0f) * 0.25f; }));
                layout.add (shown ("trigger", "Trigger", 0.0f, "dB", [] (float x) {
                    auto t = x < 0.1f ? 0.0f : 3.0f * x * x;
                    // The threshold is halved for display because process() compares it with the
                    // sum of two channels: a setting of 0.1 gives 0.03 and shows -36.
                    return t == 0.0f ? juce::String ("Free Run") : truncated (20.0f * std::log10 (0.5f * t));
                }));
                layout.add (number ("maxFreq", "Max Frequency", 0.0f, 100.0f, 75.0f, "%", 0));
                return layout;
            }

        private:
            enum { freq, res, output, envDepth, attack, release, lfoDepth, lfoRate, trigger, maxFreq };

            void update() override
            {
                auto f = raw (freq) / 100.0f;
                // The base is negative at low settings, -0.15 at 0 %, so there the envelope or the
                // oscillator has to lift the cutoff above 0.
                fo = 1.5f * f * f - 0.15f;
                auto r = raw (res) / 100.0f;
                q = 0.99f * std::pow (r, 0.3f);
                gain = 0.5f * std::pow (10.0f, raw (output) / 20.0f);

                auto e = (raw (envDepth) + 100.0f) / 200.0f;
                // Squaring loses the sign, so the two cases restore it: 70 % gives 0.245 and -70 %
                // gives -0.245.
                fenv = e > 0.5f ? 2.0f * (0.5f - e) * (0.5f - e) : -2.0f * (0.5f - e) * (0.5f - e);
                att = std::pow (10.0f, -0.01f - 4.0f * raw (attack));
                rel = 1.0f - std::pow (10.0f, -2.0f - 4.0f * raw (release));

                auto l = (raw (lfoDepth) + 100.0f) / 200.0f;
                depth = 2.0f * (l - 0.5f) * (l - 0.5f);
                phaseStep = std::pow (10.0f, 4.0f * raw (lfoRate) - 2.0f) * 6.2832f / (float) currentRate();
                // The sign of the setting picks the oscillator; its distance from 0 sets the
                // depth.
                sampleAndHold = l < 0.5f;
                if (sampleAndHold)
                {
                    // 0.15915 is 1 / (2 pi), so phase now counts periods and passes 1 once per
                    // period. The 0.001 below scales random integers from -1000 to 999 to the
                    // depth.
                    phaseStep *= 0.15915f;
                    depth *= 0.001f;
                }

                auto t = raw (trigger);
                tthr = t < 0.1f ? 0.0f : 3.0f * t * t;

                // Above a cutoff of about 1.088 the recursion is unstable at higher resonances:
                // 1.08 keeps every pole inside the unit circle (radius 0.93 at most).
                fmax = std::min ({ 1.3f * raw (maxFreq) / 100.0f, 0.99f + 0.3f * r, 1.08f });
            }

            void resetState() override
            {
                env2 = b0 = b1 = phase = env = lfo = 0.0f;
                armed = attacking = false;
            }

            void process (float* left, float* right, int n) override
            {
                for (int i = 0; i < n; ++i)
                {
                    auto s = left[i] + right[i];
                    auto level = std::abs (s);
                    float e;

                    if (tthr == 0.0f)
                    {
                        env = level > env ? env + att * (level - env) : env * rel;
                        e = env;
                    }
                    else
                    {
                        // A rise is taken over at once, so a hit is noticed on its own sample. In
                        // this mode env only drives the trigger, and env2 moves the cutoff.
                        env = level > env ? level : env * rel;
                        if (env > tthr)
                        {
                            // One start per crossing: env has to fall back to the threshold or
                            // below before another can follow.
                            if (! armed)
                            {
                                attacking = true;
                                if (sampleAndHold)
                                    phase = 2.0f; // a new random value on this sample
                            }
                            armed = true;
                        }
                        else
                        {
                            armed = false;
                        }

                        if (attacking)
                        {
                            env2 += att * (1.0f - env2);
                            // The rise slows as it nears 1, so it counts as finished above 0.999;
                            // until then it runs on even if the input has gone quiet.
                            attacking = env2 <= 0.999f;
                        }
                        else
                        {
                            env2 *= rel;
                        }
                        e = env2;
                    }

                    if (sampleAndHold)
                    {
                        if (phase > 1.0f)
                        {
                            lfo = depth * (float) (random.nextInt (2000) - 1000);
                            phase = 0.0f;
                        }
                    }
                    else
                    {
                        lfo = depth * std::sin (phase);
                    }
                    phase += phaseStep;

                    auto c = std::min (fo + fenv * e + lfo, fmax);
                    // A negative step would push the stages away from their goals; at 0 both hold
                    // their values.
                    if (c < 0.0f)
                        c = 0.0f;
                    // The feedback grows with the cutoff, from 2 q at 0 to 4.1 q at 1.
                    auto k = q * (1.0f + (1.0f + c * (1.0f + 1.1f * c)));

                    b0 += c * (gain * s - b0 + k * (b0 - b1));
                    // This stage reads the b0 just updated, so the order of the two lines is part
                    // of the filter.
                    b1 += c * (b0 - b1);
                    left[i] = right[i] = b1;
                }

                if (std::abs (b0) < 1.0e-10f)
                    b0 = b1 = 0.0f;
                // The sine repeats over this period, so the wrap keeps phase small without a jump
                // in the sweep.
                phase = std::fmod (phase, 6.2831855f);
            }

            juce::Random random;
            bool sampleAndHold = false, armed = false, attacking = false;
            float fo = 0.0f, q = 0.0f, gain = 1.0f, fmax = 1.0f, fenv = 0.0f, att = 0.0f, rel = 0.0f;
            float env = 0.0f, lfo = 0.0f, phase = 0.0f, phaseStep = 0.0f, depth = 0.0f;
            float b0 = 0.0f, b1 = 0.0f, tthr = 0.0f, env2 = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaRezFilter()
    {
        return std::make_unique<RezFilter> (MdaPlugin::makeSampleRateCell());
    }
}
