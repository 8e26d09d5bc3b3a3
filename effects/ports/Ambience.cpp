/*
 * Adds a short stereo reverb to the input. The channel sum is scaled by the wet gain, smoothed by
 * a one-pole filter and sent through four feedback delay stages in series; the left output is
 * tapped after the third and the right after the fourth. update() turns parameters into gains and
 * delay factors, and process() carries the shared ring position and filter state from block to
 * block.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A small-room reverb: the damped mono sum through four diffusing delay stages in
            series, added to both dry channels. */
        class Ambience final : public MdaPlugin
        {
        public:
            Ambience() : MdaPlugin ("mda Ambience", "Reverb", createLayout(), {})
            {
                tailLength = 0.5;
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (number ("size", "Size", 0.0f, 10.0f, 7.0f, "m", 2));
                layout.add (number ("damp", "HF Damp", 0.0f, 100.0f, 70.0f, "%", 0));
                layout.add (number ("mix", "Mix", 0.0f, 100.0f, 90.0f, "%", 0));
                layout.add (number ("output", "Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                return layout;
            }

        private:
            // Indexes for raw(), so the order must follow createLayout.
            enum { size, damping, mix, output };
            // The length must stay a power of two, as the mask does the wrapping.
            static constexpr int length = 1024, mask = length - 1;

            void update() override
            {
                // Gives 0.05 to 0.95, for example 0.68 at 70 %, so the filter neither freezes nor
                // overshoots.
                damp = raw (damping) * 0.9f / 100.0f + 0.05f;
                auto g = dbGain (raw (output));
                auto m = raw (mix) / 100.0f;
                // At a mix of 90 % and 0 dB output, dry is 1 - 0.81 = 0.19 and wet is 0.72.
                dry = g * (1.0f - m * m);
                wet = g * (m * 0.8f);

                // A new size makes new echoes: the old ones stop at once.
                auto s = raw (size) * 2.665f / 10.0f + 0.025f;
                // sizeFactor starts at 0 and s is at least 0.025, so the first update clears too.
                // Later ones with the same size leave the tail alone.
                if (s != sizeFactor)
                    clearLines();
                sizeFactor = s;
            }

            void clearLines() noexcept
            {
                for (auto* line : { buf1, buf2, buf3, buf4 })
                    std::fill (line, line + length, 0.0f);
            }

            void resetState() override
            {
                clearLines();
                pos = 0;
                fil = 0.0f;
            }

            // Feeds back -0.8 of the delayed sample and passes the input straight through. An
            // impulse of 1 comes out as 1, then after each delay as 0.2, -0.16 and so on,
            // shrinking by 0.8 each time.
            static float stage (float* line, int read, int write, float r) noexcept
            {
                auto t = line[read];
                r = r - 0.8f * t;
                line[write] = r;
                return r + t;
            }

            void process (float* left, float* right, int n) override
            {
                auto p = pos;
                auto f = fil;
                // Each stage reads at p and writes this far ahead, so the offset is its delay in
                // samples. Size 7 gives a factor of 1.8905 and offsets of 202, 268, 523 and 716.
                // The largest size gives 1019 for the last line, still inside the 1024 samples; a
                // larger factor would wrap round and shorten the delay.
                auto d1 = (p + (int) (sizeFactor * 107.0f)) & mask;
                auto d2 = (p + (int) (sizeFactor * 142.0f)) & mask;
                auto d3 = (p + (int) (sizeFactor * 277.0f)) & mask;
                auto d4 = (p + (int) (sizeFactor * 379.0f)) & mask;

                for (int i = 0; i < n; ++i)
                {
                    auto a = left[i];
                    auto b = right[i];

                    f = f + damp * (wet * (a + b) - f);
                    auto r = stage (buf1, p, d1, f);
                    r = stage (buf2, p, d2, r);
                    r = stage (buf3, p, d3, r);
                    // The stages pass f through undelayed, so subtracting it leaves only the
                    // echoes beside the dry signal.
                    left[i] = dry * a + r - f;
                    r = stage (buf4, p, d4, r);
                    right[i] = dry * b + r - f;

                    p = (p + 1) & mask;
                    d1 = (d1 + 1) & mask;
                    d2 = (d2 + 1) & mask;
                    d3 = (d3 + 1) & mask;
                    d4 = (d4 + 1) & mask;
                }

                pos = p;
                fil = f;
            }

            float buf1[length] {}, buf2[length] {}, buf3[length] {}, buf4[length] {};
            int pos = 0;
            float sizeFactor = 0.0f, damp = 0.0f, dry = 1.0f, wet = 0.0f, fil = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaAmbience()
    {
        return std::make_unique<Ambience>();
    }
}
