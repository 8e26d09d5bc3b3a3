/*
 * Follows the level of a signal and either multiplies the left input by it or puts it out beside
 * the signal. update() picks the mode, the coefficients and the gain; process() moves env first
 * and uses the new value within the same sample. env and drel carry over between blocks, and drel
 * slows the release for a while after a rise.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** An envelope follower: the right input's envelope on the left input, or the mono sum
            (plain or flattened) on the left with its envelope on the right. */
        class Envelope final : public MdaPlugin
        {
        public:
            Envelope() : MdaPlugin ("mda Envelope", "Dynamics", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                // Inverts the power-of-ten scales: 5.62 ms over 3 decades is 0.75 / 3 = 0.25. Text
                // below 1 is held at 1, the bottom of the scale, which also keeps zero out of the
                // logarithm.
                auto timeFromText = [] (float decades) {
                    return [decades] (const juce::String& text) {
                        return (float) (std::log10 (std::max (text.getDoubleValue(), 1.0)) / decades);
                    };
                };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (choice ("output", "Output", { "L x |R|", "IN/ENV", "FLAT/ENV" }, 0));
                layout.add (shown ("attack", "Attack", 0.25f, "ms",
                                   [] (float v) { return truncated (std::pow (10.0f, 3.0f * v)); }, timeFromText (3.0f)));
                layout.add (shown ("release", "Release", 0.4f, "ms",
                                   [] (float v) { return truncated (std::pow (10.0f, 4.0f * v)); }, timeFromText (4.0f)));
                layout.add (number ("gain", "Gain", -20.0f, 20.0f, 0.0f, "dB", 1));
                return layout;
            }

        private:
            enum { output, attack, release, gain };

            void update() override
            {
                mode = index (output);
                att = std::pow (10.0f, -0.002f - 4.0f * raw (attack));
                rel = 1.0f - std::pow (10.0f, -2.0f - 3.0f * raw (release));
                // In the mono modes 0.5 turns the sum of the channels into their mean.
                outputGain = dbGain (raw (gain)) * (mode == 0 ? 2.0f : 0.5f);
            }

            void resetState() override
            {
                env = drel = 0.0f;
            }

            void process (float* left, float* right, int n) override
            {
                // If the release has been lengthened since the last block, the old drel could take
                // rel + drel above 1 and the envelope would grow in silence.
                drel = std::min (drel, 1.0f - rel);

                for (int s = 0; s < n; ++s)
                {
                    auto a = left[s];
                    auto b = right[s];
                    auto x = mode == 0 ? a : a + b;
                    auto e = mode == 0 ? std::abs (b) : std::abs (x);

                    if (e > env)
                    {
                        env = env + att * (e - env);
                        drel = 1.0f - rel; // holds the release after every rise
                    }
                    else
                    {
                        // Right after a rise the factor is about 1. drel then halves in some 6900
                        // samples, and the decay settles at rel.
                        env = env * (rel + drel);
                        drel = drel * 0.9999f;
                    }

                    if (mode == 0)
                    {
                        left[s] = right[s] = outputGain * a * env;
                    }
                    else
                    {
                        auto y = x * outputGain;
                        // Below 0.01 the divisor is held at 0.01, which avoids dividing by zero
                        // and leaves no step in the gain at the border.
                        left[s] = mode == 1 ? y : (env < 0.01f ? y * 100.0f : y / env);
                        right[s] = env * 0.5f;
                    }
                }
            }

            int mode = 0;
            float att = 0.0f, rel = 0.0f, outputGain = 1.0f, env = 0.0f, drel = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaEnvelope()
    {
        return std::make_unique<Envelope>();
    }
}
