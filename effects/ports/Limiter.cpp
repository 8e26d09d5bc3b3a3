/*
 * Scales both channels by one shared gain g, steered by the magnitude of their sum. The hard knee
 * measures the level after the present gain and corrects g in small steps; the soft knee computes
 * a wanted gain from the input and moves g towards it. g carries over between blocks and serves
 * both knees, so switching the knee continues from the present gain.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A limiter on the sum of both channels, with a hard or a soft knee. */
        class Limiter final : public MdaPlugin
        {
        public:
            explicit Limiter (SampleRateCell cell)
                : MdaPlugin ("mda Limiter", "Dynamics", createLayout (cell), cell)
            {
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (SampleRateCell cell)
            {
                auto rateOf = [cell] { return cell->load (std::memory_order_acquire); };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (number ("thresh", "Threshold", -40.0f, 0.0f, -16.0f, "dB", 1));
                layout.add (number ("output", "Output", -20.0f, 20.0f, 4.0f, "dB", 1));
                layout.add (shown (
                    "attack", "Attack", 0.15f, juce::CharPointer_UTF8 ("\xc2\xb5s"),
                    [rateOf] (float v) { return nearest (timeOf (std::pow (10.0f, -2.0f * v), 301030.1, rateOf())); },
                    [rateOf] (const juce::String& text) {
                        // Undoes the exponent used for the text: a coefficient of 10^-0.3 gives
                        // 0.15.
                        return -0.5f * std::log10 (coefficientOfTime (text.getDoubleValue(), 301030.1, rateOf()));
                    }));
                layout.add (shown (
                    "release", "Release", 0.5f, "ms",
                    [rateOf] (float v) { return nearest (timeOf (std::pow (10.0f, -2.0f - 3.0f * v), 301.0301, rateOf())); },
                    [rateOf] (const juce::String& text) {
                        return (-2.0f - std::log10 (coefficientOfTime (text.getDoubleValue(), 301.0301, rateOf()))) / 3.0f;
                    }));
                layout.add (choice ("knee", "Knee", { "Hard", "Soft" }, 0));
                return layout;
            }

        private:
            enum { thresh, output, attack, release, knee };

            void update() override
            {
                soft = raw (knee) > 0.5f;
                auto n = normalised (thresh);
                // The knees use thr differently. For -16 dB, n is 0.6: hard gives 10^-0.8 = 0.158,
                // a level; soft gives 10^-0.2 = 0.631, a steepness that rises as the threshold
                // falls.
                thr = soft ? std::pow (10.0f, 1.0f - 2.0f * n) : std::pow (10.0f, 2.0f * n - 2.0f);
                trim = dbGain (raw (output));
                att = std::pow (10.0f, -2.0f * raw (attack));
                rel = std::pow (10.0f, -2.0f - 3.0f * raw (release));
            }

            void resetState() override
            {
                g = 1.0f;
            }

            void process (float* left, float* right, int n) override
            {
                for (int s = 0; s < n; ++s)
                {
                    auto a = left[s];
                    auto b = right[s];
                    auto lev = std::abs (a + b);

                    if (soft)
                    {
                        // With thr = 0.631 and lev = 1 the wanted gain is 0.613. Silence gives 1,
                        // so recovery uses the same formula.
                        auto t = 1.0f / (1.0f + thr * lev);
                        g = g > t ? g - att * (g - t) : g + rel * (t - g);
                    }
                    else
                    {
                        // Half the sum is the mean of the channels. As g is included, the
                        // reduction goes on until the mean meets thr: g = 1, lev = 1, att = 0.5
                        // and thr = 0.158 give 1 - 0.5 * 0.342 = 0.829.
                        auto over = 0.5f * g * lev;
                        g = over > thr ? g - att * (over - thr) : g + rel * (1.0f - g);
                    }

                    // trim comes after the detector, so the output gain doesn't alter the amount
                    // of reduction.
                    left[s] = g * (a * trim);
                    right[s] = g * (b * trim);
                }
            }

            float thr = 1.0f, trim = 1.0f, att = 0.5f, rel = 0.001f, g = 1.0f;
            bool soft = false;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaLimiter()
    {
        return std::make_unique<Limiter> (MdaPlugin::makeSampleRateCell());
    }
}
