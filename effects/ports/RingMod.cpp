/*
 * Multiplies both channels by one sine and feeds each result back into its own input one sample
 * later. process() takes its step, feedback and gain from update() and keeps phase, yl and yr
 * across blocks, so the carrier runs on without a jump when a setting changes.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A ring modulator with a sine carrier and feedback. */
        class RingMod final : public MdaPlugin
        {
        public:
            RingMod() : MdaPlugin ("mda RingMod", "Modulation", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (skewed ("frequency", "Frequency", 0.0f, 16000.0f, 1000.0f, "Hz", 0, 0.5f, false));
                layout.add (number ("fine", "Fine Tune", 0.0f, 100.0f, 0.0f, "Hz", 1));
                layout.add (number ("feedback", "Feedback", 0.0f, 95.0f, 0.0f, "%", 0));
                layout.add (number ("level", "Level", -30.0f, 0.0f, -6.0f, "dB", 1));
                return layout;
            }

        private:
            enum { frequency, fine, feedbackSetting, level };

            void update() override
            {
                // The two settings add up in hertz: 1000 + 0 at 48 kHz gives a step of about 0.131
                // radians.
                phaseStep = juce::MathConstants<float>::twoPi * (raw (frequency) + raw (fine)) / (float) currentRate();
                feedback = raw (feedbackSetting) / 100.0f;
                auto l = raw (level);
                gain = l > -100.0f ? std::pow (10.0f, 0.05f * l) : 0.0f;
            }

            void resetState() override
            {
                phase = yl = yr = 0.0f;
            }

            void process (float* left, float* right, int n) override
            {
                for (int i = 0; i < n; ++i)
                {
                    auto g = std::sin (phase);
                    // The settings add up to 16100 Hz at most, so at 44.1 kHz a step is less than
                    // one period and a single subtraction is enough.
                    phase = wrapPhase (phase + phaseStep, juce::MathConstants<float>::twoPi);
                    // The sine stays within -1 to 1 and feedback within 0.95, so an input within 1
                    // keeps this value within 1 / (1 - 0.95) = 20.
                    yl = g * (left[i] + feedback * yl);
                    yr = g * (right[i] + feedback * yr);
                    // The gain is applied after the value is stored, so the level does not alter
                    // the feedback.
                    left[i] = gain * yl;
                    right[i] = gain * yr;
                }
            }

            float phaseStep = 0.0f, feedback = 0.0f, gain = 1.0f, phase = 0.0f, yl = 0.0f, yr = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaRingMod()
    {
        return std::make_unique<RingMod>();
    }
}
