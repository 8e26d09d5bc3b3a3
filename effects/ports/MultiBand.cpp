/*
 * Compresses three frequency bands of the sum or difference of the two channels and mixes the
 * remaining signal back at an adjustable width. update() turns the settings into per-band
 * coefficients before each block; process() splits each sample with the crossover, follows every
 * band's level and rebuilds left and right. A shared sample-rate cell lets the parameter texts
 * show times and frequencies at the current rate.
 */
#include "effects/ports/Crossover.h"
#include "effects/ports/MdaPlugin.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A three-band compressor on the mid (or side) signal, with a width control for the other. */
        class MultiBand final : public MdaPlugin
        {
        public:
            // The cell is copied, not moved: argument evaluation order is unspecified, so a move
            // could leave createLayout() with a null pointer.
            explicit MultiBand (SampleRateCell cell)
                : MdaPlugin ("mda MultiBand", "Dynamics", createLayout (cell), cell)
            {
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (SampleRateCell cell)
            {
                // Captures the cell rather than the port, which is not yet constructed when the
                // layout is built.
                auto rateOf = [cell] { return cell->load (std::memory_order_acquire); };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (choice ("listen", "Listen", { "Low", "Mid", "High", "Output" }, 3));
                layout.add (shown ("lowMid", "Low/Mid Crossover", 0.103f, "Hz",
                                   [rateOf] (float v) { return Crossover::lowMidText (v, rateOf()); }));
                layout.add (shown ("midHigh", "Mid/High Crossover", 0.878f, "Hz",
                                   [rateOf] (float v) { return Crossover::midHighText (v, rateOf()); }));
                layout.add (number ("lowComp", "Low Compression", 0.0f, 30.0f, 16.2f, "dB", 1));
                layout.add (number ("midComp", "Mid Compression", 0.0f, 30.0f, 0.0f, "dB", 1));
                layout.add (number ("highComp", "High Compression", 0.0f, 30.0f, 18.0f, "dB", 1));
                layout.add (number ("lowOut", "Low Output", -20.0f, 20.0f, -2.0f, "dB", 1));
                layout.add (number ("midOut", "Mid Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                layout.add (number ("highOut", "High Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                // The exponent is the middle band's from update(), so the text shows that band's
                // attack; the release text does likewise.
                layout.add (shown ("attack", "Attack", 0.22f, juce::CharPointer_UTF8 ("\xc2\xb5s"), [rateOf] (float v) {
                    return truncated (timeOf (std::pow (10.0, -0.05 - 2.0 * v), 301030.1, rateOf()));
                }));
                layout.add (shown ("release", "Release", 0.602f, "ms", [rateOf] (float v) {
                    return truncated (timeOf (std::pow (10.0, -2.0 - 3.0 * v), 301.0301, rateOf()));
                }));
                layout.add (number ("width", "Stereo Width", 0.0f, 200.0f, 110.0f, "%", 0));
                layout.add (choice ("process", "Process", { "Mid", "Side" }, 0));
                return layout;
            }

        private:
            // Besides matching the layout, the three compression entries and the three output
            // entries must stay adjacent, because update() adds the band number to the first of
            // each.
            enum { listen, lowMid, midHigh, lowComp, midComp, highComp, lowOut, midOut, highOut,
                   attack, release, width, processMode };

            void update() override
            {
                static constexpr float ka[] = { 2.5f, 2.0f, 1.5f };
                static constexpr float kr[] = { 3.5f, 3.0f, 2.5f };
                auto a = raw (attack);
                auto r = raw (release);

                for (int i = 0; i < 3; ++i)
                {
                    auto c = raw (lowComp + i) / 30.0f;
                    // d runs from 0.1 at 0 dB to about 31.6 at 30 dB.
                    d[i] = std::pow (10.0f, 2.5f * c - 1.0f);
                    // The 0.5 undoes the doubling in left plus right; the cubed term adds make-up
                    // gain. At 16.2 dB and attack 0.22, c is 0.54 and the bracket about 1.06.
                    g[i] = (0.5f + (4.0f - 2.0f * a) * c * c * c) * dbGain (raw (lowOut + i));
                    att[i] = std::pow (10.0f, -0.05f - ka[i] * a);
                    rel[i] = 1.0f - std::pow (10.0f, -2.0f - kr[i] * r);
                }

                auto heard = index (listen);
                if (heard == 3)
                {
                    // 100 % gives 0.5, which restores the original width: half the difference plus
                    // half the sum is the left channel.
                    w = raw (width) / 200.0f;
                }
                else
                {
                    // Soloing a band drops the width signal and mutes the other two. Their
                    // envelopes keep running, so they are current when Output is chosen again.
                    w = 0.0f;
                    for (int i = 0; i < 3; ++i)
                        if (i != heard)
                            g[i] = 0.0f;
                }

                crossover.setCoefficients (raw (lowMid), raw (midHigh));
                side = index (processMode) == 1;
            }

            void resetState() override
            {
                env[0] = env[1] = env[2] = 0.0f;
                crossover.clear();
            }

            void process (float* left, float* right, int n) override
            {
                for (int s = 0; s < n; ++s)
                {
                    auto a = left[s];
                    // Negating right makes a + b the difference and a - b the sum, so one loop
                    // serves both modes.
                    auto b = side ? -right[s] : right[s];

                    float bands[3];
                    crossover.split (a + b, bands[0], bands[1], bands[2]);

                    auto sum = 0.0f;
                    for (int i = 0; i < 3; ++i)
                    {
                        auto x = bands[i];
                        auto level = std::abs (x);
                        // Rises by a fraction of the gap and falls by a constant factor. Updating
                        // it before the division lets a peak lower its own gain: d = 2 and env =
                        // 0.5 halve the band.
                        env[i] = level > env[i] ? env[i] + att[i] * (level - env[i]) : env[i] * rel[i];
                        sum += x * g[i] / (1.0f + d[i] * env[i]);
                    }

                    auto wd = (a - b) * w;
                    left[s] = wd + sum;
                    // Undoes the negation: in Side mode sum carries the difference, so it is
                    // subtracted on the right.
                    right[s] = side ? wd - sum : sum - wd;
                }

                // Envelopes decay geometrically and never quite reach zero, so tiny remainders are
                // cleared once per block.
                for (auto& e : env)
                    if (e < 1.0e-10f)
                        e = 0.0f;
                if (std::abs (crossover.s2) < 1.0e-10f)
                    crossover.clear();
            }

            // update() rewrites the first four; only env carries over between samples.
            float d[3] {}, g[3] {}, att[3] {}, rel[3] {}, env[3] {};
            bool side = false;
            float w = 0.0f;
            Crossover crossover;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaMultiBand()
    {
        // Each port gets its own cell, so ports running at different rates do not alter each
        // other's texts.
        return std::make_unique<MultiBand> (MdaPlugin::makeSampleRateCell());
    }
}
