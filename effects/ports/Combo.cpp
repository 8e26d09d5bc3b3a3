/*
 * Distorts the input and then shapes it like a speaker, on a mono sum or on each channel. The
 * update method turns the settings and one row of the model table into gains, filter coefficients
 * and delay lengths; process reads those and moves the filter and delay states on. Each sample
 * gets bias and drive, then passes through clipped and speaker, and mono runs a resonant high-pass
 * ahead of the clipper. Both channels share one write position, so it moves once a sample, after
 * both have been handled.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** An amplifier and speaker simulator: drive with soft or hard clipping and bias, an
            optional resonant high-pass (mono mode), two short reflections, a four-pole low-pass
            and a high-pass, chosen by a speaker model. */
        class Combo final : public MdaPlugin
        {
        public:
            Combo() : MdaPlugin ("mda Combo", "Distortion", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (choice ("model", "Model",
                                    { "D.I.", "Speaker Sim", "Radio", "MB 1\"", "MB 8\"", "4x12 ^", "4x12 >" }, 6));
                layout.add (number ("drive", "Drive (Soft | Hard)", -100.0f, 100.0f, 0.0f, {}, 0));
                layout.add (number ("bias", "Bias", -100.0f, 100.0f, 0.0f, {}, 0));
                layout.add (number ("output", "Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                layout.add (choice ("process", "Process", { "Mono", "Stereo" }, 0));
                layout.add (number ("hpfFreq", "HPF Frequency", 0.0f, 100.0f, 0.0f, "%", 0));
                layout.add (number ("hpfReso", "HPF Resonance", 0.0f, 100.0f, 50.0f, "%", 0));
                return layout;
            }

        private:
            // These numbers go to raw and index and follow the order in which createLayout adds
            // the parameters, so a new parameter needs the same place in both.
            enum { model, drive, biasSetting, output, processMode, hpfFreq, hpfReso };

            struct Model
            {
                // The delays are held as rates in Hz, not as times: update divides the sample rate
                // by them, so 356 at 44100 Hz gives 123 samples.
                float trim, lowPassHz, highPassHz, mix1, mix2, delay1, delay2; // 0: none
            };

            // Rows follow the choices of the model parameter, and the clamp in update relies on
            // there being seven.
            static constexpr Model models[] = {
                { 0.5f, 0.0f, 25.0f, 0.0f, 0.0f, 0.0f, 0.0f },
                { 0.53f, 2700.0f, 382.0f, 0.0f, 0.0f, 0.0f, 0.0f },
                { 1.1f, 1685.0f, 25.0f, -1.7f, 0.82f, 6546.0f, 4315.0f },
                { 0.98f, 1385.0f, 25.0f, -0.53f, 0.21f, 7345.0f, 1193.0f },
                { 0.96f, 1685.0f, 25.0f, -0.85f, 0.41f, 6546.0f, 3315.0f },
                { 0.59f, 2795.0f, 459.0f, -0.29f, 0.38f, 982.0f, 2402.0f },
                { 0.3f, 1744.0f, 382.0f, -0.96f, 1.6f, 356.0f, 1263.0f },
            };

            void update() override
            {
                auto rate = currentRate();
                stereo = index (processMode) == 1;

                hpf = resonantCoefficient (25.0f, rate);
                mix1 = mix2 = 0.0f;
                del1 = del2 = 0;

                auto& row = models[juce::jlimit (0, 6, index (model))];
                trim = row.trim;
                lpf = row.lowPassHz > 0.0f ? resonantCoefficient (row.lowPassHz, rate) : 0.0f;
                if (row.highPassHz != 25.0f)
                    hpf = resonantCoefficient (row.highPassHz, rate);
                mix1 = row.mix1;
                mix2 = row.mix2;
                if (row.delay1 > 0.0f)
                {
                    // The results must stay below 1000, the length the ring wraps at, or the
                    // modulo folds them into a shorter delay.
                    del1 = (int) ((float) rate / row.delay1);
                    del2 = (int) ((float) rate / row.delay2);
                }

                // d runs from 0 to 1 with the least drive around the middle: soft clipping lies
                // below 0.5 and hard clipping from there up.
                auto d = (raw (drive) + 100.0f) / 200.0f;
                soft = d < 0.5f;
                if (soft)
                {
                    // Drive grows towards d = 0: it is near 0.1 just below 0.5, about 3.2 at 0.25
                    // and 100 at 0. The trim factor goes the other way, from about 9.9 down to
                    // 0.55, to even out the level.
                    drv = std::pow (10.0f, 2.0f - 6.0f * d);
                    trim = trim * (0.55f + 150.0f * d * d * d * d);
                }
                else
                {
                    drv = 1.0f;
                    clip = 11.7f - 16.0f * d;
                    // The two hard ranges meet at d = 0.7, where the clip level has come down from
                    // 3.7 to 0.5 and the new drive formula starts at 1. Above that the clip level
                    // stays put and the drive climbs to about 126.
                    if (d > 0.7f)
                    {
                        drv = std::pow (10.0f, 7.0f * d - 4.9f);
                        clip = 0.5f;
                    }
                }

                // The setting spans -0.6 to 0.6 and shrinks as d leaves the middle: at either end
                // the divisor is 2.5, which leaves at most 0.24.
                bias = ((raw (biasSetting) + 100.0f) * 1.2f / 200.0f - 0.6f) / (1.0f + 3.0f * std::abs (d - 0.5f));

                trim = trim * std::pow (10.0f, raw (output) / 20.0f);
                // Mono adds the two channels without halving them, so stereo is doubled to come
                // out at a similar level.
                if (stereo)
                    trim = trim * 2.0f;

                hhf = raw (hpfFreq) / 100.0f;
                // This is the damping, so more resonance means a smaller value, from 1.1 down to
                // 0.1 and not to zero.
                hhq = 1.1f - raw (hpfReso) / 100.0f;
                if (hhf > 0.05f)
                    drv = drv * (1.0f + 0.1f * drv);
            }

            void resetState() override
            {
                hh0 = hh1 = 0.0f;
                pos = 0;
                std::fill (std::begin (bufferL), std::end (bufferL), 0.0f);
                std::fill (std::begin (bufferR), std::end (bufferR), 0.0f);
                stateL = {};
                stateR = {};
            }

            struct Filters
            {
                float st0 = 0.0f, st1 = 0.0f, st2 = 0.0f, st3 = 0.0f, st4 = 0.0f;

                void clearWhenQuiet() noexcept
                {
                    if (std::abs (st0) < 1.0e-10f)
                        *this = {};
                }
            };

            float clipped (float x) const noexcept
            {
                // The soft curve stays inside -1 to 1 for finite input (3 gives 0.75); the hard
                // one is linear up to the clip level.
                return soft ? x / (1.0f + std::abs (x)) : juce::jlimit (-clip, clip, x);
            }

            /** Reflections, the four-pole low-pass and the high-pass on one clipped sample. */
            float speaker (float x, float* buffer, Filters& f, float m) const noexcept
            {
                buffer[pos] = x;
                // pos walks downwards, so pos + del1 holds the sample stored del1 steps ago.
                x = x + mix1 * buffer[(pos + del1) % 1000] + mix2 * buffer[(pos + del2) % 1000];

                // Each stage has a DC gain of 1 / (1 - lpf), and the fourth power in m cancels all
                // four. With lpf at 0 the stages pass the sample straight through.
                f.st0 = m * x + lpf * f.st0;
                f.st1 = f.st0 + lpf * f.st1;
                f.st2 = f.st1 + lpf * f.st2;
                f.st3 = f.st2 + lpf * f.st3;

                // st4 is a one-pole low-pass of st3, and subtracting it leaves the highs.
                f.st4 = f.st3 + hpf * (f.st4 - f.st3);
                return f.st3 - f.st4;
            }

            void process (float* left, float* right, int n) override
            {
                auto lp = 1.0f - lpf;
                auto m = trim * lp * lp * lp * lp;

                for (int s = 0; s < n; ++s)
                {
                    if (stereo)
                    {
                        left[s] = speaker (clipped (drv * (left[s] + bias)), bufferL, stateL, m);
                        right[s] = speaker (clipped (drv * (right[s] + bias)), bufferR, stateR, m);
                    }
                    else
                    {
                        auto x = drv * (left[s] + right[s] + bias);
                        // For a steady input hh1 settles at minus that input, so adding it to x
                        // removes the lows.
                        hh0 = hh0 + hhf * (hh1 + x);
                        hh1 = hh1 - hhf * (hh0 + hhq * hh1);
                        x = x + hh1;
                        left[s] = right[s] = speaker (clipped (x), bufferL, stateL, m);
                    }

                    pos = pos == 0 ? 999 : pos - 1;
                }

                stateL.clearWhenQuiet();
                stateR.clearWhenQuiet();
                if (std::abs (hh0) < 1.0e-10f)
                    hh0 = hh1 = 0.0f;
            }

            float bufferL[1024] {}, bufferR[1024] {};
            Filters stateL, stateR;
            bool stereo = false, soft = true;
            int del1 = 0, del2 = 0, pos = 0;
            float trim = 1.0f, lpf = 0.0f, hpf = 0.0f, mix1 = 0.0f, mix2 = 0.0f, drv = 1.0f, clip = 1.0f, bias = 0.0f;
            float hhf = 0.0f, hhq = 1.0f, hh0 = 0.0f, hh1 = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaCombo()
    {
        return std::make_unique<Combo>();
    }
}
