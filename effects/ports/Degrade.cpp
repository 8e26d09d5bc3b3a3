/*
 * Lowers the sample rate and word length of the mono sum, bends and clips the result, then smooths
 * it. The update method derives the hold length, step sizes, curve exponents and filter gains;
 * process gathers input in acc, makes a new held value once every tn samples and filters that
 * value on every sample. The sample rate cell is shared between the layout and the base class, so
 * the rate text can follow the current rate.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A low-fidelity processor: rate reduction by holding or averaging, quantisation,
            a non-linear curve with a clip level and an eight-pole low-pass. */
        class Degrade final : public MdaPlugin
        {
        public:
            explicit Degrade (SampleRateCell cell)
                : MdaPlugin ("mda Degrade", "Distortion", createLayout (cell), cell)
            {
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (SampleRateCell cell)
            {
                // The rate is read each time a text is made or parsed, not when the layout is
                // built, so the display follows a change of sample rate.
                auto rateOf = [cell] { return cell->load (std::memory_order_acquire); };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (number ("headroom", "Headroom", -30.0f, 0.0f, -6.0f, "dB", 1));
                layout.add (number ("bits", "Quantize", 4.0f, 16.0f, 10.0f, "bits", 0));
                layout.add (shown (
                    "rate", "Sample Rate", 2.0f / 9.0f, "Hz",
                    [rateOf] (float v) { return nearest (rateOf() / (juce::roundToInt (9.0f * v) + 1)); },
                    [rateOf] (const juce::String& text) {
                        // This inverts the text above: at 44100 Hz, 14700 gives (3 - 1) / 9, which
                        // is the default. The floor of 1 keeps zero or unreadable text from
                        // dividing by zero.
                        return (float) ((rateOf() / std::max (text.getDoubleValue(), 1.0) - 1.0) / 9.0);
                    }));
                layout.add (choice ("rateMode", "Sample Mode", { "Sample", "Hold" }, 0));
                layout.add (skewed ("filter", "Post Filter", 200.0f, 20000.0f, 10000.0f, "Hz", 0, 0.5f, false));
                layout.add (number ("nonLinearity", "Non-Linearity", 0.0f, 100.0f, 58.0f, "%", 0));
                layout.add (choice ("nonLinearMode", "Non-Linear Mode", { "Odd", "Even" }, 0));
                layout.add (number ("output", "Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                return layout;
            }

        private:
            enum { headroom, bits, rate, rateMode, filter, nonLinearity, nonLinearMode, output };

            void update() override
            {
                // One input in tn yields a new value, with tn from 1 to 10; the default 2/9 gives
                // 3.
                tn = juce::roundToInt (9.0f * raw (rate)) + 1;
                mode = index (rateMode) == 1 ? 1.0f : 0.0f;
                clp = dbGain (raw (headroom));

                fo2 = resonantCoefficient (raw (filter), currentRate());
                auto fi = 1.0f - fo2;
                // The fourth power undoes the DC gain of four one-pole stages. process applies it
                // twice, at b[0] and b[4], once for each group of four.
                fi2 = fi * fi * fi * fi;

                // This local b is the bit count and hides the filter array of the same name.
                auto b = juce::jlimit (4, 16, juce::roundToInt (raw (bits)));
                auto s = (float) (1 << b);
                // The 2 in the divisor halves the sum of both channels. With 10 bits s is 1024, so
                // a sum of 0.5 becomes 512 steps and then 0.25.
                g2 = 1.0f / (2.0f * s);
                // When mode is 1, acc adds up tn inputs, so dividing by tn here makes an average
                // of them.
                g1 = mode > 0.0f ? s / (float) tn : s;

                g3 = dbGain (raw (output));
                // An exponent below 1 lifts small values: it goes from 1 at 0% to about 0.71 at
                // 100%. The second choice bends both halves of the wave, the first only the
                // negative half.
                lin = std::pow (10.0f, -0.15f * raw (nonLinearity) / 100.0f);
                lin2 = index (nonLinearMode) == 1 ? lin : 1.0f;
            }

            void resetState() override
            {
                acc = held = 0.0f;
                std::fill (std::begin (b), std::end (b), 0.0f);
                tcount = 1;
            }

            void process (float* left, float* right, int n) override
            {
                for (int s = 0; s < n; ++s)
                {
                    // With mode at 0 the old sum drops out, and only the newest input counts when
                    // the hold ends.
                    acc = (left[s] + right[s]) + mode * acc;

                    if (tcount < tn)
                    {
                        ++tcount;
                    }
                    else
                    {
                        // Truncated in floating point: no integer can overflow however loud the sum.
                        auto q = g2 * std::trunc (acc * g1);
                        // The sign is handled outside pow, which needs a non-negative base here.
                        // Clipping comes before the output gain, so that gain does not move the
                        // clip point.
                        held = q > 0.0f ? std::min (std::pow (q, lin2), clp) : -std::min (std::pow (-q, lin), clp);
                        acc = 0.0f;
                        tcount = 1;
                    }

                    b[0] = fi2 * (held * g3) + fo2 * b[0];
                    b[1] = b[0] + fo2 * b[1];
                    b[2] = b[1] + fo2 * b[2];
                    b[3] = b[2] + fo2 * b[3];
                    b[4] = fi2 * b[3] + fo2 * b[4];
                    b[5] = b[4] + fo2 * b[5];
                    b[6] = b[5] + fo2 * b[6];
                    b[7] = b[6] + fo2 * b[7];

                    left[s] = right[s] = b[7];
                }

                if (std::abs (b[0]) < 1.0e-10f)
                {
                    acc = held = 0.0f;
                    std::fill (std::begin (b), std::end (b), 0.0f);
                }
            }

            float b[8] {};
            int tn = 1, tcount = 1;
            float mode = 0.0f, clp = 1.0f, fi2 = 0.0f, fo2 = 0.0f, g1 = 1.0f, g2 = 1.0f, g3 = 1.0f;
            float lin = 1.0f, lin2 = 1.0f, acc = 0.0f, held = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaDegrade()
    {
        return std::make_unique<Degrade> (MdaPlugin::makeSampleRateCell());
    }
}
