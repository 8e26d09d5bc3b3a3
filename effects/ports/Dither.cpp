/*
 * Rounds each channel to a coarser grid after adding noise, and can feed past rounding errors back
 * in. The update method turns the word length, dither type and zoom into a step count and scale
 * factors, and process draws the random numbers and calls quantise once per channel. The noise is
 * the difference of two random values, and where the second one comes from decides its spectrum.
 * Each channel keeps its own two errors and its own previous random value.
 */
#include "effects/ports/MdaPlugin.h"

namespace varn
{
    namespace
    {
        /** Word-length reduction to 8 to 24 bits with a choice of dither and first-order noise
            shaping, and a "zoom" that listens at a coarse word length. */
        class Dither final : public MdaPlugin
        {
        public:
            Dither() : MdaPlugin ("mda Dither", "Tools", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::StringArray lengths;
                for (int i = 0; i < 9; ++i)
                    lengths.add (juce::String (8 + 2 * i) + " bits");

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (choice ("bits", "Word Length", lengths, 4));
                layout.add (choice ("dither", "Dither", { "Off", "Triangular", "High-Pass Triangular", "Noise Shaped" }, 2));
                layout.add (number ("amount", "Dither Amount", 0.0f, 4.0f, 2.0f, "lsb", 2));
                layout.add (number ("dcTrim", "DC Trim", -2.0f, 2.0f, 0.0f, "lsb", 2));
                // The return type is spelled out because the branches yield a plain literal and a
                // juce::String.
                layout.add (shown ("zoom", "Zoom", 0.0f, "dB", [] (float x) -> juce::String {
                    if (x <= 0.1f)
                        return "Off";
                    auto y = (1.0f - x) * (1.0f - x);
                    return y < 0.0001f ? juce::String ("-80") : juce::String (20.0f * std::log10 (y), 1);
                }));
                return layout;
            }

        private:
            enum { bits, ditherSetting, amount, dcTrim, zoom };

            void update() override
            {
                auto i = index (bits);
                auto z = raw (zoom);

                gain = 1.0f;
                if (z > 0.1f)
                {
                    // Zoom lowers the signal and fixes the grid at 32 steps per polarity, whatever
                    // the word length. A zoom of 0.5 gives a gain of 0.25, shown as -12 dB.
                    gain = (1.0f - z) * (1.0f - z);
                    steps = 32.0f;
                }
                else
                {
                    // Steps for one polarity, so one bit less than the word length: the default
                    // choice 4 is 16 bits and gives 32768.
                    steps = std::pow (2.0f, (float) (2 * i + 7));
                }

                // The random difference reaches 32767 either way, so an amount of 2 spreads the
                // noise over one step up and down.
                scale = 0.5f * raw (amount) / (steps * 32767.0f);
                offset = (raw (dcTrim) + 0.5f) / steps; // the 0.5 makes the truncation round

                highPass = true;
                shaping = 0.0f;
                switch (index (ditherSetting))
                {
                    case 0: scale = 0.0f; break;
                    case 1: highPass = false; break;
                    case 3: shaping = 0.5f; break;
                    default: break;
                }

                stepSize = 1.0f / steps;
            }

            void resetState() override
            {
                e1 = e2 = e3 = e4 = 0.0f;
                pL = pR = 0;
            }

            float quantise (float input, float& ea, float& eb, int now, int before) const noexcept
            {
                // With shaping at 0.5 this adds the last error less half the one before it; at 0
                // the errors are still tracked but have no effect.
                auto x = gain * input + shaping * (2.0f * ea - eb);
                auto y = offset + x + scale * (float) (now - before);
                // trunc rounds towards zero, so negative values are moved down a step first. An
                // input of -0.8 steps becomes -0.3 with the offset, then -1.3, and truncates to
                // -1.
                if (y < 0.0f)
                    y -= stepSize;
                auto q = stepSize * std::trunc (steps * y);
                eb = ea;
                // The error is taken against x, so it includes the dither and the offset.
                ea = x - q;
                return q;
            }

            void process (float* left, float* right, int n) override
            {
                for (int i = 0; i < n; ++i)
                {
                    // Fresh second values make the difference plain triangular noise. Otherwise pL
                    // and pR still hold the previous sample's values, and differencing successive
                    // values weakens the low frequencies.
                    if (! highPass)
                    {
                        auto u = (juce::uint32) random.nextInt();
                        pL = (int) (u & 0x7F) * 256;
                        pR = (int) (u & 0x7FFF);
                    }

                    auto v = (juce::uint32) random.nextInt();
                    // One draw serves both channels: the left takes 15 bits, and the right takes
                    // the lowest 7 scaled up to a similar range, at most 32512.
                    auto nL = (int) (v & 0x7FFF);
                    auto nR = (int) (v & 0x7F) * 256;

                    left[i] = quantise (left[i], e1, e2, nL, pL);
                    right[i] = quantise (right[i], e3, e4, nR, pR);
                    pL = nL;
                    pR = nR;
                }
            }

            juce::Random random;
            bool highPass = true;
            float gain = 1.0f, steps = 32768.0f, stepSize = 1.0f / 32768.0f, scale = 0.0f, offset = 0.0f, shaping = 0.0f;
            float e1 = 0.0f, e2 = 0.0f, e3 = 0.0f, e4 = 0.0f;
            int pL = 0, pR = 0;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaDither()
    {
        return std::make_unique<Dither>();
    }
}
