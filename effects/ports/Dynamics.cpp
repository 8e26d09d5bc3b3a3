/*
 * Derives one gain per sample from the louder of the two channels and applies it to both, which
 * keeps the stereo balance. update() reduces the settings to a slope, thresholds and per-sample
 * coefficients, and clears simple when the ratio, limiter or gate needs the longer path. process()
 * follows the peak in env and computes the compressor gain; the longer path then caps it with the
 * limiter and multiplies it by the gate. The dry share is added last, outside both.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A compressor whose ratio runs from expansion through limiting to over-compression,
            with a peak limiter, a gate and a dry/wet mix; one gain for both channels. */
        class Dynamics final : public MdaPlugin
        {
        public:
            explicit Dynamics (SampleRateCell cell)
                : MdaPlugin ("mda Dynamics", "Dynamics", createLayout (cell), cell)
            {
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (SampleRateCell cell)
            {
                auto rateOf = [cell] { return cell->load (std::memory_order_acquire); };

                // Uses the same mapping as update(), so the two must change together. 0.4 gives r
                // = 0.5 and 1 / (1 - 0.5) = 2.00; 1.0 gives r = 2, rat = 17 and the text -17.00.
                auto ratioText = [] (float v) -> juce::String {
                    auto r = 2.5f * v - 0.5f;
                    auto rat = r > 1.0f ? 1.0f + 16.0f * (r - 1.0f) * (r - 1.0f) : (r < 0.0f ? 0.6f * r : r);
                    if (v > 0.58f)
                        return v < 0.62f ? juce::String ("Limit") : juce::String (-rat, 2);
                    return v < 0.2f ? juce::String (0.5f + 2.5f * v, 2) : juce::String (1.0f / (1.0f - rat), 2);
                };
                auto attackText = [rateOf] (float c) {
                    return [rateOf, c] (float v) {
                        return nearest (timeOf (std::pow (10.0f, -0.002f - c * v), 301030.1, rateOf()));
                    };
                };
                auto releaseText = [rateOf] (float c, double k) {
                    return [rateOf, c, k] (float v) {
                        return nearest (timeOf (std::pow (10.0f, -2.0f - c * v), k, rateOf()));
                    };
                };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (number ("thresh", "Threshold", -40.0f, 0.0f, -16.0f, "dB", 1));
                layout.add (shown ("ratio", "Ratio", 0.4f, ":1", ratioText));
                layout.add (number ("output", "Output", 0.0f, 40.0f, 4.0f, "dB", 1));
                layout.add (shown ("attack", "Attack", 0.18f, juce::CharPointer_UTF8 ("\xc2\xb5s"), attackText (2.0f)));
                layout.add (shown ("release", "Release", 0.55f, "ms", releaseText (3.0f, 301.0301)));
                layout.add (shown ("limiter", "Limiter", 1.0f, "dB", [] (float v) {
                    return v > 0.98f ? juce::String ("Off") : truncated (30.0f * v - 20.0f);
                }));
                layout.add (shown ("gate", "Gate Threshold", 0.0f, "dB", [] (float v) {
                    return v < 0.02f ? juce::String ("Off") : truncated (60.0f * v - 60.0f);
                }));
                layout.add (shown ("gateAttack", "Gate Attack", 0.1f, juce::CharPointer_UTF8 ("\xc2\xb5s"), attackText (3.0f)));
                layout.add (shown ("gateRelease", "Gate Release", 0.5f, "ms", releaseText (3.3f, 1806.0)));
                layout.add (number ("mix", "Mix", 0.0f, 100.0f, 100.0f, "%", 0));
                return layout;
            }

        private:
            enum { thresh, ratio, output, attack, release, limiter, gate, gateAttack, gateRelease, mix };

            void update() override
            {
                simple = true;
                thr = dbGain (raw (thresh));

                // The slope of the gain reduction: 0 leaves the level alone, 1 holds it at the
                // threshold, more than 1 pushes it below, and a negative value raises it.
                rat = 2.5f * raw (ratio) - 0.5f;
                if (rat > 1.0f)
                {
                    rat = 1.0f + 16.0f * (rat - 1.0f) * (rat - 1.0f);
                    simple = false;
                }
                if (rat < 0.0f)
                {
                    rat = 0.6f * rat;
                    simple = false;
                    // env / thr grows as thr shrinks, and this factor cancels most of that growth:
                    // thr = 0.02 turns -0.3 into -0.09.
                    if (thr < 0.1f)
                        rat = rat * thr * 15.0f;
                }

                trim = dbGain (raw (output));
                att = std::pow (10.0f, -0.002f - 2.0f * raw (attack));
                rel = 1.0f - std::pow (10.0f, -2.0f - 3.0f * raw (release));

                auto lim = raw (limiter);
                if (lim > 0.98f)
                {
                    // Far above normal signal levels, so the longer path needs no separate switch
                    // for the limiter.
                    lthr = 1000.0f;
                }
                else
                {
                    // Whole decibels with a 1 % margin: 0.5 gives -5 dB and 0.99 * 0.562 = 0.557.
                    lthr = 0.99f * std::pow (10.0f, std::floor (30.0f * lim - 20.0f) / 20.0f);
                    simple = false;
                }

                auto g = raw (gate);
                if (g < 0.02f)
                {
                    // A non-zero envelope is above 0, so the gate opens for whatever signal
                    // arrives.
                    xthr = 0.0f;
                }
                else
                {
                    xthr = std::pow (10.0f, 3.0f * g - 3.0f);
                    simple = false;
                }

                xatt = std::pow (10.0f, -0.002f - 3.0f * raw (gateAttack));
                xrel = 1.0f - std::pow (10.0f, -2.0f - 3.3f * raw (gateRelease));

                auto m = raw (mix) * 0.01f;
                dry = 1.0f - m;
                // With the wet share folded in here, the limiter measures the wet signal after
                // output gain and mix.
                trim = trim * m;
            }

            void resetState() override
            {
                env = env2 = genv = 0.0f;
            }

            void process (float* left, float* right, int n) override
            {
                for (int s = 0; s < n; ++s)
                {
                    auto a = left[s];
                    auto b = right[s];
                    auto i = std::max (std::abs (a), std::abs (b));

                    // Attack covers the fraction att of the gap; release is a plain decay that
                    // ignores the input until the envelope has fallen below it.
                    env = i > env ? env + att * (i - env) : env * rel;

                    auto g = trim;
                    // With env at twice thr and rat = 0.5 the gain is trim / 1.5.
                    if (env > thr)
                        g = trim / (1.0f + rat * (env / thr - 1.0f));

                    if (! simple)
                    {
                        // Rises at once, so env2 is at least the present peak and the wet peak
                        // stays within lthr; env would lag behind.
                        env2 = i > env ? i : env2 * rel;
                        // A negative rat can take the divisor below zero; the floor keeps the gain
                        // from flipping the polarity.
                        g = std::max (g, 0.0f);
                        if (g * env2 > lthr)
                            g = lthr / env2;

                        // The gate reuses env and moves genv between 0 and 1, so it can only lower
                        // the gain.
                        genv = env > xthr ? genv + xatt * (1.0f - genv) : genv * xrel;
                        g = g * genv;
                    }

                    left[s] = a * (g + dry);
                    right[s] = b * (g + dry);
                }
            }

            bool simple = true;
            float thr = 1.0f, rat = 0.0f, trim = 1.0f, att = 0.0f, rel = 0.0f, lthr = 1000.0f;
            float xthr = 0.0f, xatt = 0.0f, xrel = 0.0f, dry = 0.0f;
            float env = 0.0f, env2 = 0.0f, genv = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaDynamics()
    {
        return std::make_unique<Dynamics> (MdaPlugin::makeSampleRateCell());
    }
}
