/*
 * Low-passes the sum of both inputs twice, makes a new bass signal from the result, low-passes
 * that twice more and adds it equally to both dry channels. update() derives the filter
 * coefficient, oscillator step, threshold and gains from the settings. process() carries the
 * filter, crossing and envelope states from block to block, and resetState() returns them to their
 * starting values.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** Sub-bass from the low-passed input: a square wave, a square wave an octave down, the
            low band flipped every second half-cycle, or a sine keyed by the bass level. */
        class SubSynth final : public MdaPlugin
        {
        public:
            explicit SubSynth (SampleRateCell cell)
                : MdaPlugin ("mda SubSynth", "EQ", createLayout (cell), cell)
            {
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (SampleRateCell cell)
            {
                auto rateOf = [cell] { return cell->load (std::memory_order_acquire); };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (choice ("type", "Type", { "Distort", "Divide", "Invert", "Key Osc" }, 0));
                layout.add (number ("level", "Level", 0.0f, 100.0f, 30.0f, "%", 0));
                // The phaseStep of update() expressed in Hz: 0.456159 / 2 pi is 0.0726, so 0.6
                // shows about 80.4 Hz at 44.1 kHz.
                layout.add (shown ("tune", "Tune", 0.6f, "Hz", [rateOf] (float x) {
                    return juce::String (0.0726 * rateOf() * std::pow (10.0, 1.5 * x - 2.5), 1);
                }));
                layout.add (number ("dry", "Dry Mix", 0.0f, 100.0f, 100.0f, "%", 0));
                layout.add (number ("thresh", "Threshold", -60.0f, 0.0f, -24.0f, "dB", 1));
                layout.add (shown ("release", "Release", 0.65f, "ms", [rateOf] (float x) {
                    return juce::String (timeOf (std::pow (10.0, -2.0 - 3.0 * x), 3010.301, rateOf()), 1);
                }));
                return layout;
            }

        private:
            enum { typeSetting, level, tune, drySetting, thresh, release };
            enum { distort, divide, invert, keyOsc };

            void update() override
            {
                type = index (typeSetting);
                auto t = raw (tune);
                // One coefficient serves all four filter stages. With the key oscillator it is
                // fixed, and the tune setting acts only through phaseStep.
                filti = type == keyOsc ? 0.018f : std::pow (10.0f, 2.0f * t - 3.0f);
                filto = 1.0f - filti;
                phaseStep = 0.456159f * std::pow (10.0f, 1.5f * t - 2.5f);
                wet = raw (level) / 100.0f;
                dry = raw (drySetting) / 100.0f;
                thr = dbGain (raw (thresh));
                // The envelope's factor per sample: 0.65 gives about 0.99989, a fall to 1/e in
                // roughly 8900 samples.
                rls = 1.0f - std::pow (10.0f, -2.0f - 3.0f * raw (release));
            }

            void resetState() override
            {
                sign = divider = 1.0f;
                phase = envelope = f1 = f2 = f3 = f4 = 0.0f;
            }

            void process (float* left, float* right, int n) override
            {
                for (int i = 0; i < n; ++i)
                {
                    // Both inputs are read here before the end of the loop overwrites them.
                    f1 = filto * f1 + filti * (left[i] + right[i]);
                    f2 = filto * f2 + filti * f1;

                    float x;
                    if (type == keyOsc)
                    {
                        // The envelope jumps to full while the low band is above the threshold and
                        // decays otherwise, even in the negative half of a bass cycle. The phase
                        // runs on regardless, so a new key-on does not restart the sine.
                        envelope = f2 > thr ? 1.0f : envelope * rls;
                        x = envelope * std::sin (phase);
                        phase = wrapPhase (phase + phaseStep, 6.283185f);
                    }
                    else
                    {
                        // Between the two thresholds x is 0, which the sign test below ignores, so
                        // small movements around zero do not count as crossings.
                        x = f2 > thr ? 1.0f : (f2 < -thr ? -1.0f : 0.0f);
                        if (sign * x < 0.0f)
                        {
                            // Only a change from positive to negative flips the divider, once per
                            // input cycle. For x = +1, -1, +1, -1 the divider is +1, -1, -1, +1,
                            // and their product +1, +1, -1, -1 has twice the period.
                            if (sign > 0.0f)
                                divider = -divider; // every second crossing
                            sign = -sign;
                        }
                        if (type == divide)
                            x *= divider;
                        else if (type == invert)
                            x = 2.0f * f2 * divider;
                    }

                    f3 = filto * f3 + filti * x;
                    f4 = filto * f4 + filti * f3;
                    left[i] = dry * left[i] + wet * f4;
                    right[i] = dry * right[i] + wet * f4;
                }

                // After the input stops the filters decay towards denormal numbers, which are slow
                // on many processors, so tiny values are cleared once per block.
                for (auto* f : { &f1, &f2, &f3, &f4 })
                    if (std::abs (*f) < 1.0e-10f)
                        *f = 0.0f;
            }

            int type = distort;
            float filti = 0.0f, filto = 1.0f, phaseStep = 0.0f, wet = 0.0f, dry = 1.0f, thr = 0.0f, rls = 0.0f;
            float sign = 1.0f, divider = 1.0f, phase = 0.0f, envelope = 0.0f;
            float f1 = 0.0f, f2 = 0.0f, f3 = 0.0f, f4 = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaSubSynth()
    {
        return std::make_unique<SubSynth> (MdaPlugin::makeSampleRateCell());
    }
}
