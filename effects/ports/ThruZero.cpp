/*
 * Mixes each channel with an inverted, delayed copy of itself whose delay follows a parabola over
 * time, so that it can shrink to nothing and cancel the dry signal. update() sets the sweep range,
 * speed, mix and feedback; process() writes to the two delay lines, reads them back with
 * interpolation and feeds the result into the next sample. Both channels share the same position
 * and phase.
 */
#include "effects/ports/MdaPlugin.h"

namespace varn
{
    namespace
    {
        /** A through-zero flanger: the delayed signal is taken from the dry one while the delay
            sweeps down to zero. */
        class ThruZero final : public MdaPlugin
        {
        public:
            explicit ThruZero (SampleRateCell cell)
                : MdaPlugin ("mda ThruZero", "Modulation", createLayout (cell), cell)
            {
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (SampleRateCell cell)
            {
                auto rateOf = [cell] { return cell->load (std::memory_order_acquire); };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (shown (
                    "rate", "Rate", 0.3f, "s",
                    [] (float x) { return x < 0.01f ? juce::String ("Off") : juce::String (std::pow (10.0f, 2.0f - 3.0f * x), 2); },
                    [] (const juce::String& text) {
                        return (2.0f - std::log10 (std::max (text.getFloatValue(), 0.01f))) / 3.0f;
                    }));
                // The delay is set in samples: 0.43 gives 369.8, shown as 8.39 ms at 44.1 kHz.
                layout.add (shown ("depth", "Depth", 0.43f, "ms", [rateOf] (float x) {
                    return juce::String (2000.0 * x * x * 1000.0 / rateOf(), 2);
                }));
                layout.add (number ("mix", "Mix", 0.0f, 100.0f, 47.0f, "%", 0));
                layout.add (number ("feedback", "Feedback", -100.0f, 100.0f, -40.0f, "%", 0));
                layout.add (number ("depthMod", "Depth Mod", 0.0f, 100.0f, 100.0f, "%", 0));
                return layout;
            }

        private:
            enum { rate, depthSetting, mix, feedbackSetting, depthMod };
            // The mask replaces a modulo and requires a power of two. The longest delay is 2000
            // samples plus one for interpolation, which fits.
            static constexpr int length = 2048, mask = length - 1;

            void update() override
            {
                auto x = raw (rate);
                if (x < 0.01f)
                {
                    // With the sweep off the phase rests at 0, where the delay is at its longest.
                    phase = 0.0f;
                    phaseStep = 0.0f;
                }
                else
                {
                    // The phase covers a range of 2, from -1 to 1, so one sweep takes 10^(2 - 3x)
                    // seconds: about 12.6 s at 0.3.
                    phaseStep = 2.0f * std::pow (10.0f, 3.0f * x - 2.0f) / (float) currentRate();
                }

                auto dp = raw (depthSetting);
                auto d = 2000.0f * dp * dp;
                // Splits the delay into a fixed and a swept part: with 400 samples and a depth
                // modulation of 50 %, it moves between 200 and 400. Only at 100 % does it reach
                // zero.
                offset = d - d * raw (depthMod) / 100.0f;
                depth = d - offset;

                wet = raw (mix) / 100.0f;
                dry = 1.0f - wet;

                // A new feedback restarts the sweep.
                auto fb = (raw (feedbackSetting) + 100.0f) * 1.9f / 200.0f - 0.95f;
                // The range is -0.95 to 0.95, so the loop always loses level; the default of -40 %
                // gives -0.38.
                if (fb != feedback)
                {
                    feedback = fb;
                    phase = 0.0f;
                }
            }

            void resetState() override
            {
                yl = yr = phase = 0.0f;
                std::fill (std::begin (lineL), std::end (lineL), 0.0f);
                std::fill (std::begin (lineR), std::end (lineR), 0.0f);
                position = 0;
            }

            void process (float* left, float* right, int n) override
            {
                for (int i = 0; i < n; ++i)
                {
                    auto p = phase + phaseStep;
                    if (p > 1.0f)
                        p -= 2.0f;

                    // Moves down before writing, and the mask turns -1 into 2047. The write has to
                    // come before the read, since a delay of zero reads this very sample.
                    position = (position - 1) & mask;
                    lineL[position] = left[i] + feedback * yl;
                    lineR[position] = right[i] + feedback * yr;

                    // Longest at p = 0 and shortest at p = -1 and 1, so the wrap from 1 to -1
                    // causes no jump in the delay.
                    auto t = offset + depth * (1.0f - p * p);
                    auto k = (int) t;
                    auto f = t - (float) k;
                    phase = p;

                    // Higher indices are older samples, so the fraction f blends towards the
                    // sample one step further back.
                    auto j1 = (position + k) & mask, j2 = (position + k + 1) & mask;
                    yl = lineL[j1] + f * (lineL[j2] - lineL[j1]);
                    yr = lineR[j1] + f * (lineR[j2] - lineR[j1]);

                    // Subtracting the delayed signal makes equal parts cancel: at a mix of 50 %,
                    // zero delay and no feedback the output is silent.
                    left[i] = dry * left[i] - wet * yl;
                    right[i] = dry * right[i] - wet * yr;
                }

                if (std::abs (yl) <= 1.0e-10f)
                    yl = yr = 0.0f;
            }

            float lineL[length] {}, lineR[length] {};
            int position = 0;
            float phaseStep = 0.0f, phase = 0.0f, depth = 0.0f, offset = 0.0f;
            float wet = 0.0f, dry = 1.0f, feedback = 0.0f, yl = 0.0f, yr = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaThruZero()
    {
        return std::make_unique<ThruZero> (MdaPlugin::makeSampleRateCell());
    }
}
