/*
 * Boosts or cuts the attacks and tails of a stereo signal. process() feeds the joint level of both
 * channels to four envelope followers, and the differences within the two pairs add up to d, the
 * amount of a filtered copy that is added to or taken from the input. The first pair differs in
 * rising speed and answers to attacks, the second in falling speed and answers to releases.
 * Envelopes and filter states run on between blocks.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A transient shaper: the difference of two pairs of envelope followers boosts or cuts
            attacks and releases, through a tilt filter. */
        class Transient final : public MdaPlugin
        {
        public:
            Transient() : MdaPlugin ("mda Transient", "Dynamics", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (number ("attack", "Attack", -100.0f, 100.0f, 0.0f, "%", 0));
                layout.add (number ("release", "Release", -100.0f, 100.0f, 0.0f, "%", 0));
                layout.add (number ("output", "Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                layout.add (number ("filter", "Filter (Lo | Hi)", -10.0f, 10.0f, -0.2f, {}, 1));
                layout.add (number ("attHold", "Attack Hold", 0.0f, 100.0f, 35.0f, "%", 0));
                layout.add (number ("relHold", "Release Hold", 0.0f, 100.0f, 35.0f, "%", 0));
                return layout;
            }

        private:
            enum { attack, release, output, filter, attHold, relHold };

            void update() override
            {
                dry = dbGain (raw (output));

                auto f = (raw (filter) + 10.0f) / 20.0f;
                // Above the middle the low-pass is negative and is taken from the input through
                // ff3, which leaves the highs. Below it the low-pass stands alone with unity gain
                // at 0 Hz, as ff1 = 1 - ff2. At exactly 0.5 the three values are 1, 0 and 0, and
                // the input passes unchanged.
                if (f > 0.5f)
                {
                    ff1 = 0.8f - 1.6f * f;
                    ff2 = 1.8f - 1.6f * f;
                    ff3 = 1.0f;
                }
                else
                {
                    ff1 = 0.1f + 1.8f * f;
                    ff2 = 0.9f - 1.8f * f;
                    ff3 = 0.0f;
                }

                auto a = (raw (attack) + 100.0f) / 200.0f;
                // At 0% both speeds are 10^-1.5 = 0.0316 and the pair cancels. At 100% att2 drops
                // to 0.0001, so env2 lags and an attack is raised; at -100% att1 drops instead and
                // d turns negative.
                if (a > 0.5f)
                {
                    att1 = 0.031622775f;
                    att2 = std::pow (10.0f, 1.0f - 5.0f * a);
                }
                else
                {
                    att1 = std::pow (10.0f, 5.0f * a - 4.0f);
                    att2 = 0.031622775f;
                }

                rel12 = 1.0f - std::pow (10.0f, -4.0f * raw (attHold) / 100.0f - 2.0f);

                auto r = (raw (release) + 100.0f) / 200.0f;
                // rel3 and rel4 nearly meet at 0%. Above it env4 falls faster, which raises the
                // tail; below it env3 does, which lowers it.
                if (r > 0.5f)
                {
                    rel3 = 0.99996835f;
                    rel4 = 1.0f - std::pow (10.0f, 2.7f * r - 5.85f);
                }
                else
                {
                    rel3 = 1.0f - std::pow (10.0f, -2.7f * r - 3.15f);
                    rel4 = 1.0f - 3.1622778e-5f;
                }

                // Shared by env3 and env4, so they part while falling and not while rising. 0%
                // gives 1, a jump to the peak in one sample; 35% gives 0.04.
                relAtt = std::pow (10.0f, -4.0f * raw (relHold) / 100.0f);
            }

            void resetState() override
            {
                env1 = env2 = env3 = env4 = fl = fr = 0.0f;
            }

            static void follow (float& env, float e, float attackCoefficient, float multiplier) noexcept
            {
                // Rises by a share of the gap and falls by a factor, so an envelope that starts at
                // 0 and gets levels of 0 or more can't turn negative.
                env = e > env ? env + attackCoefficient * (e - env) : env * multiplier;
            }

            void process (float* left, float* right, int n) override
            {
                for (int s = 0; s < n; ++s)
                {
                    auto a = left[s];
                    auto b = right[s];
                    fl = ff2 * fl + ff1 * a;
                    fr = ff2 * fr + ff1 * b;

                    // One level for both channels gives them the same d, which keeps the stereo
                    // balance.
                    auto e = std::abs (a + b);
                    follow (env1, e, att1, rel12);
                    follow (env2, e, att2, rel12);
                    follow (env3, e, relAtt, rel3);
                    follow (env4, e, relAtt, rel4);
                    auto d = env1 - env2 + env3 - env4;

                    left[s] = dry * (a + (fl + ff3 * a) * d);
                    right[s] = dry * (b + (fr + ff3 * b) * d);
                }

                if (env1 < 1.0e-10f)
                    resetState();
            }

            float dry = 1.0f, ff1 = 0.0f, ff2 = 1.0f, ff3 = 0.0f;
            float att1 = 0.0f, att2 = 0.0f, rel12 = 0.0f, rel3 = 0.0f, rel4 = 0.0f, relAtt = 0.0f;
            float env1 = 0.0f, env2 = 0.0f, env3 = 0.0f, env4 = 0.0f, fl = 0.0f, fr = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaTransient()
    {
        return std::make_unique<Transient>();
    }
}
