/*
 * Filters each channel through two one-pole stages that lift or cut the low end according to the
 * sign of the loudness setting, then scales the result. The base class calls update() before each
 * block to interpolate the filter's coefficients from a table, and process() then runs one loop
 * for left and right with separate state.
 */
#include "effects/ports/MdaPlugin.h"

namespace varn
{
    namespace
    {
        /** A low shelf that follows equal-loudness contours; "Link" lets the output gain make up
            for the boost. */
        class Loudness final : public MdaPlugin
        {
        public:
            Loudness() : MdaPlugin ("mda Loudness", "EQ", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                // The symmetric skew of 0.5 gives finer steps around 0 dB: position 0.75 is 15 dB,
                // not 30.
                layout.add (skewed ("loudness", "Loudness", -60.0f, 60.0f, 9.6f, "dB", 1, 0.5f, true));
                layout.add (skewed ("output", "Output", -60.0f, 60.0f, 0.0f, "dB", 1, 0.5f, true));
                layout.add (toggle ("link", "Link", false));
                return layout;
            }

        private:
            // The order must match createLayout(), since raw() finds a parameter by its position.
            enum { loudness, output, link };

            void update() override
            {
                // Frequency, A and B of the contour for each loudness 10 (row - 6) dB.
                static constexpr float contours[14][3] = {
                    { 402.0f, 0.0025f, 0.0f }, { 334.0f, 0.0121f, 0.0f }, { 256.0f, 0.0353f, 0.0f },
                    { 192.0f, 0.09f, 0.0f },   { 150.0f, 0.2116f, 0.0f }, { 150.0f, 0.5185f, 0.0f },
                    { 1.0f, 0.0f, 0.0f },      { 33.7f, 5.5f, 1.0f },     { 92.0f, 8.7f, 0.62f },
                    { 63.7f, 18.4f, 0.44f },   { 42.9f, 48.2f, 0.3f },    { 37.6f, 116.2f, 0.18f },
                    { 22.9f, 428.7f, 0.09f },  { 0.0f, 0.0f, 0.0f },
                };

                auto l = raw (loudness);
                auto x = 0.1f * l + 6.0f;
                // The limit of 12 keeps row i + 1 inside the table. At 9.6 dB x is 6.96, so row 6
                // with f = 0.96 gives about 32.4 Hz, A = 5.28 and B = 0.96.
                auto i = juce::jlimit (0, 12, (int) x);
                auto f = x - (float) i;

                auto row = [&] (int column) { return contours[i][column] + f * (contours[i + 1][column] - contours[i][column]); };
                c = 1.0f - std::exp (-6.283153f * row (0) / (float) currentRate());
                a = row (1);
                b = row (2);
                boost = l > 0.0f;

                auto out = raw (output);
                // Link subtracts the loudness but holds the result at or below 0 dB: loudness 20
                // with output 0 gives -20 dB, a gain of 0.1, while loudness -20 leaves 0 dB.
                gain = std::pow (10.0f, 0.05f * (raw (link) > 0.5f ? std::min (out - l, 0.0f) : out));
            }

            void resetState() override
            {
                z0 = z1 = z2 = z3 = 0.0f;
            }

            void run (float* x, int n, float& s0, float& s1) const noexcept
            {
                for (int i = 0; i < n; ++i)
                {
                    float y;
                    if (boost)
                    {
                        // Two low-passes in series; a steady input settles at 1 + a (1 - b) times
                        // itself.
                        s0 += c * (x[i] - s0);
                        s1 += c * (s0 - s1);
                        y = x[i] + a * (s1 - b * s0);
                    }
                    else
                    {
                        // s1 still holds the previous sample's value here. A steady input drives
                        // s1 to 0 and s0 to the input, which leaves -a times the input.
                        s0 += c * (x[i] - s0 + 0.3f * s1);
                        auto t = x[i] - s0;
                        s1 += c * (t - s1);
                        y = t - s1 - a * s0;
                    }
                    x[i] = y * gain;
                }
            }

            void process (float* left, float* right, int n) override
            {
                run (left, n, z0, z1);
                run (right, n, z2, z3);
            }

            float c = 0.0f, a = 0.0f, b = 0.0f, gain = 1.0f;
            bool boost = false;
            float z0 = 0.0f, z1 = 0.0f, z2 = 0.0f, z3 = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaLoudness()
    {
        return std::make_unique<Loudness>();
    }
}
