/*
 * Tames loud high frequencies by splitting the mono sum into three bands and turning down only the
 * top one. The update method supplies the threshold, filter coefficient and top-band gain; process
 * runs the split, follows the level of the top band and adds the bands up again. The envelope sees
 * the band after the HF drive, so more drive also brings more reduction.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A de-esser: the mono sum in three bands by two one-pole filters, the top band
            compressed; the same result on both channels. */
        class DeEss final : public MdaPlugin
        {
        public:
            DeEss() : MdaPlugin ("mda De-ess", "Dynamics", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (number ("thresh", "Threshold", -60.0f, 0.0f, -51.0f, "dB", 0));
                layout.add (number ("freq", "Frequency", 1000.0f, 12000.0f, 7600.0f, "Hz", 0));
                layout.add (number ("drive", "HF Drive", -20.0f, 20.0f, 0.0f, "dB", 1));
                return layout;
            }

        private:
            enum { thresh, freq, drive };

            void update() override
            {
                thr = dbGain (raw (thresh));
                auto x = (raw (freq) - 1000.0f) / 11000.0f;
                // The curve runs from 0.05 at 1000 Hz to 0.99 at 12000 Hz, and the default 7600 Hz
                // gives about 0.39. Staying between 0 and 1 keeps both one-pole filters stable.
                f = 0.94f * x * x + 0.05f;
                hg = dbGain (raw (drive));
            }

            void resetState() override
            {
                f1 = f2 = env = 0.0f;
            }

            void process (float* left, float* right, int n) override
            {
                for (int i = 0; i < n; ++i)
                {
                    auto s = 0.5f * (left[i] + right[i]);
                    f1 = f * s + (1.0f - f) * f1;
                    // Each step hands on what the filter before left over, so f1 + f2 + t equals s
                    // again when the drive is 0 dB and the envelope is below the threshold.
                    auto t = s - f1;
                    f2 = f * t + (1.0f - f) * f2;
                    t = hg * (t - f2);

                    // A rise covers 1% of the gap per sample, and a fall halves the envelope in
                    // about 86 samples. It starts at 0 and cannot go negative, so the division
                    // below runs only with env above a positive threshold.
                    env = t > env ? env + 0.01f * (t - env) : env * 0.992f;
                    if (env > thr)
                        t = t * thr / env;

                    left[i] = right[i] = f1 + f2 + t;
                }

                if (std::abs (f1) < 1.0e-10f)
                    f1 = f2 = 0.0f;
                if (std::abs (env) < 1.0e-10f)
                    env = 0.0f;
            }

            float thr = 1.0f, f = 0.0f, hg = 1.0f, f1 = 0.0f, f2 = 0.0f, env = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaDeEss()
    {
        return std::make_unique<DeEss>();
    }
}
