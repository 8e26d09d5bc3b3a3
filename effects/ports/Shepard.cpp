/*
 * Reads a stack of octave partials at a speed, ratio, that drifts within one octave, and jumps
 * back by an octave at either end in a way that is barely heard. The constructor fills tableA with
 * the stack and tableB with its lowest partial alone; process() fades that partial in or out as
 * ratio moves. update() sets the drift, the level and the mode, and position and ratio carry on
 * across blocks.
 */
#include "effects/ports/MdaPlugin.h"

namespace varn
{
    namespace
    {
        /** An endlessly rising or falling tone from two wavetables, alone, ring-modulated by
            the input or added to it. */
        class Shepard final : public MdaPlugin
        {
        public:
            Shepard() : MdaPlugin ("mda Shepard", "Generator", createLayout(), {})
            {
                const auto twoPi = juce::MathConstants<float>::twoPi;
                for (int i = 0; i < 511; ++i)
                {
                    auto theta = (float) i * twoPi / 511.0f;
                    tableB[i] = std::sin (theta);
                    auto sum = 0.0f, weight = 1.0f;
                    for (int k = 0; k < 8; ++k)
                    {
                        // Eight partials, each an octave above the last at half its weight: sin
                        // (t) + sin (2t) / 2 + sin (4t) / 4 and so on. The fmod keeps the argument
                        // within one turn as theta doubles.
                        sum += weight * std::sin (std::fmod (theta, twoPi));
                        theta *= 2.0f;
                        weight *= 0.5f;
                    }
                    tableA[i] = sum;
                }
                // One cycle spans 511 steps, so the last entry repeats entry 0 and gives the
                // interpolation a partner at the wrap.
                tableA[511] = tableB[511] = 0.0f;
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (choice ("mode", "Mode", { "Tones", "Ring Mod", "Tones + In" }, 0));
                layout.add (number ("rate", "Rate", -100.0f, 100.0f, 40.0f, "%", 0));
                layout.add (number ("output", "Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                return layout;
            }

        private:
            enum { modeSetting, rateSetting, output };

            void update() override
            {
                mode = index (modeSetting);
                auto r = (raw (rateSetting) + 100.0f) / 200.0f - 0.5f;
                // The cube keeps the direction and makes small settings finer. The default 40 %
                // gives r = 0.2, a growth of 10 * 0.008 = 0.08 per second, or about 9 seconds per
                // octave.
                rateFactor = 1.0f + 10.0f * r * r * r / (float) currentRate();
                auto out = raw (output);
                level = out > -100.0f ? 0.4842f * std::pow (10.0f, 0.05f * out) : 0.0f;
            }

            void resetState() override
            {
                position = 0.0f;
                ratio = 1.0f;
            }

            void process (float* left, float* right, int n) override
            {
                for (int i = 0; i < n; ++i)
                {
                    ratio *= rateFactor;

                    float p;
                    // Halving both ratio and position keeps the wave in place. At ratio 2 the
                    // output is A (p) / 2; at ratio 1 and position p / 2 it is A - B, which holds
                    // the same partials at the same weights except the faint top one. The other
                    // branch does the reverse for a falling tone.
                    if (ratio > 2.0f)
                    {
                        ratio *= 0.5f;
                        p = position * 0.5f;
                    }
                    else
                    {
                        p = position;
                        if (ratio < 1.0f)
                        {
                            ratio *= 2.0f;
                            p = 2.0f * position;
                            if (p >= 511.0f)
                                p -= 511.0f;
                        }
                    }

                    p += ratio;
                    if (p > 511.0f)
                        p -= 511.0f;
                    position = p;

                    // A position of exactly 511 is possible, so both indices are held inside the
                    // table.
                    auto i1 = juce::jlimit (0, 511, (int) p);
                    auto i2 = std::min (i1 + 1, 511);
                    // The weight of the lower entry: position 3.25 gives 0.75 for entry 3 and 0.25
                    // for entry 4.
                    auto w = (float) (i1 + 1) - p;
                    auto v = w * (tableA[i1] + (ratio - 2.0f) * tableB[i1])
                           + (1.0f - w) * (tableA[i2] + (ratio - 2.0f) * tableB[i2]);

                    // Dividing by ratio belongs to the octave jump: it brings the weights at 2
                    // down to those at 1.
                    auto out = v * level / ratio;
                    if (mode == 1)
                        out *= left[i] + right[i];
                    else if (mode == 2)
                        out += 0.5f * (left[i] + right[i]);
                    left[i] = right[i] = out;
                }
            }

            float tableA[512] {}, tableB[512] {};
            int mode = 0;
            float rateFactor = 1.0f, level = 0.0f, position = 0.0f, ratio = 1.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaShepard()
    {
        return std::make_unique<Shepard>();
    }
}
