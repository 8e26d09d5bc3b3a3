/*
 * Mixes each sample with its signed square root, then smooths and scales it. update() turns the
 * settings into an amount, a filter coefficient and a gain, and process() sends both channels
 * through run(), which uses those values for both but keeps a separate filter state per channel.
 * That state carries over from block to block until resetState() zeroes it.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A soft overdrive that blends each sample toward its signed square root, then a
            one-pole low-pass ("muffle"). */
        class Overdrive final : public MdaPlugin
        {
        public:
            Overdrive() : MdaPlugin ("mda Overdrive", "Distortion", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (number ("drive", "Drive", 0.0f, 100.0f, 0.0f, "%", 0));
                layout.add (number ("muffle", "Muffle", 0.0f, 100.0f, 0.0f, "%", 0));
                layout.add (number ("output", "Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                return layout;
            }

        private:
            enum { drive, muffle, output };

            void update() override
            {
                amount = raw (drive) / 100.0f;
                // A muffle of 0 gives 1, so the filter passes its input unchanged; 100 gives
                // 10^-1.6, about 0.025.
                coefficient = std::pow (10.0f, -1.6f * raw (muffle) / 100.0f);
                gain = dbGain (raw (output));
            }

            void resetState() override
            {
                fl = fr = 0.0f;
            }

            void run (float* x, float& f, int n) const noexcept
            {
                for (int i = 0; i < n; ++i)
                {
                    auto v = x[i];
                    // The root is taken of the magnitude, since sqrt of a negative number is NaN,
                    // and the sign is put back.
                    auto r = v > 0.0f ? std::sqrt (v) : -std::sqrt (-v);
                    // With amount 0.5, a sample of 0.25 has the root 0.5 and becomes 0.375.
                    auto y = v + amount * (r - v);
                    f = f + coefficient * (y - f);
                    x[i] = gain * f;
                }

                // The negated test is also true for NaN, so a NaN state is cleared here as well as
                // a vanishing one.
                if (! (std::abs (f) > 1.0e-10f))
                    f = 0.0f;
            }

            void process (float* left, float* right, int n) override
            {
                run (left, fl, n);
                run (right, fr, n);
            }

            float amount = 0.0f, coefficient = 1.0f, gain = 1.0f, fl = 0.0f, fr = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaOverdrive()
    {
        return std::make_unique<Overdrive>();
    }
}
