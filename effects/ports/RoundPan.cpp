/*
 * Turns one angle into a pair of gains for the mean of both channels and moves that angle on with
 * every sample. The angle, phase, is shared: update() sets it when the pan setting has changed,
 * process() advances it by phaseStep, and resetState() has update() take it from the setting
 * again.
 */
#include "effects/ports/MdaPlugin.h"

namespace varn
{
    namespace
    {
        /** Radians per second of the automatic rotation for a raw "Auto" setting, with a dead zone
            around the middle. */
        float rotationOf (float x) noexcept
        {
            // Settings from 0.45 to 0.55 stand still; the default 0.8 gives 20 * 0.25 = 5 radians
            // per second, shown as 286.
            return x > 0.55f ? 20.0f * (x - 0.55f) : (x < 0.45f ? -20.0f * (0.45f - x) : 0.0f);
        }

        /** Pans the mono sum around a circle (front, side, back), still or rotating. */
        class RoundPan final : public MdaPlugin
        {
        public:
            RoundPan() : MdaPlugin ("mda RoundPan", "Panner", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (number ("pan", "Pan", -180.0f, 180.0f, 0.0f, juce::CharPointer_UTF8 ("\xc2\xb0"), 0));
                layout.add (shown ("auto", "Auto", 0.8f, juce::CharPointer_UTF8 ("\xc2\xb0/s"), [] (float x) {
                    return juce::String ((int) (rotationOf (x) * 57.296f));
                }));
                return layout;
            }

        private:
            enum { pan, automatic };
            static constexpr float fourPi = 12.566371f;

            void update() override
            {
                // A moved "Pan" jumps to its angle, even while rotating.
                auto p = raw (pan);
                // Without this test an update for the other setting would pull a rotating angle
                // back to the pan setting.
                if (p != lastPan)
                {
                    lastPan = p;
                    phase = p * 6.2831855f / 360.0f;
                }
                phaseStep = rotationOf (raw (automatic)) / (float) currentRate();
            }

            void resetState() override
            {
                // -1000 lies outside the range of the pan setting, so the update() that follows
                // sees a change and sets phase.
                lastPan = -1000.0f;
                update();
            }

            void process (float* left, float* right, int n) override
            {
                for (int i = 0; i < n; ++i)
                {
                    auto x = (left[i] + right[i]) * 0.5f;
                    // The gains are the cosine and sine of phase / 2 + pi / 4, so their squares
                    // add up to 1. At 0 degrees both are 0.707, at 90 degrees left is 0 and right
                    // is 1, and at 180 degrees left is -0.707 and right is 0.707.
                    left[i] = -std::sin (phase / 2.0f - 0.7854f) * x;
                    right[i] = std::sin (phase / 2.0f + 0.7854f) * x;
                    phase += phaseStep;
                }

                // The gains use half of phase, so they repeat after 4 pi; a wrap at 2 pi would
                // flip the sign of both outputs. One correction per block is enough while a block
                // advances by less than 4 pi.
                if (phase < 0.0f)
                    phase += fourPi;
                else if (phase > fourPi)
                    phase -= fourPi;
            }

            float lastPan = -1000.0f, phase = 0.0f, phaseStep = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaRoundPan()
    {
        return std::make_unique<RoundPan>();
    }
}
