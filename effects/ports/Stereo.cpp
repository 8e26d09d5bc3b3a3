/*
 * Sums both inputs to mono, stores the sum in a circular line and builds each output from the
 * fresh sum minus a share of a delayed one. update() turns the settings into a delay and four
 * mixing factors, which process() then applies to each sample; resetState() clears the line and
 * the modulation phase. The parameter layout is built before the object's own members exist, so
 * its labels read the sample rate through the cell passed in.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** Stereo from the mono sum and a short delay: a Haas effect or complementary combs,
            optionally with a modulated delay. */
        class Stereo final : public MdaPlugin
        {
        public:
            explicit Stereo (SampleRateCell cell)
                : MdaPlugin ("mda Stereo", "Spatial", createLayout (cell), cell)
            {
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (SampleRateCell cell)
            {
                auto rateOf = [cell] { return cell->load (std::memory_order_acquire); };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (shown ("width", "Width", 0.78f, {}, [] (float x) {
                    return truncated (std::abs (x - 0.5f) * 200.0f) + (x < 0.5f ? " Haas" : " Comb");
                }));
                layout.add (number ("balance", "Balance", -100.0f, 100.0f, 0.0f, "%", 0));
                // The delay is set in samples, so its time depends on the sample rate: 0.43 is
                // about 404.6 samples, shown as 9.17 ms at 44.1 kHz.
                layout.add (shown ("delay", "Delay", 0.43f, "ms", [rateOf] (float x) {
                    return juce::String ((20.0 + 2080.0 * x * x) * 1000.0 / rateOf(), 2);
                }));
                layout.add (shown ("mod", "Modulation", 0.0f, "ms", [rateOf] (float x) {
                    return x <= 0.0f ? juce::String ("Off") : juce::String (2100000.0 * x * x / rateOf(), 2);
                }));
                layout.add (shown (
                    "rate", "Rate", 0.5f, "s", [] (float x) { return juce::String (std::pow (10.0f, 2.0f - 3.0f * x), 2); },
                    [] (const juce::String& text) {
                        // Inverse of the label; the floor of 0.001 keeps log10 away from zero when
                        // the text holds no number.
                        return (2.0f - std::log10 (std::max (text.getFloatValue(), 0.001f))) / 3.0f;
                    }));
                layout.add (number ("output", "Output", -48.0f, 0.0f, -6.0f, "dB", 1));
                return layout;
            }

        private:
            enum { width, balance, delaySetting, modulation, rate, output };
            static constexpr int length = 4800;

            void update() override
            {
                auto fs = (float) currentRate();
                // The modulation uses the size of the sine, which repeats every half turn, hence
                // pi: at 0.5 one cycle lasts 10^0.5, about 3.16 s, as the label says.
                phaseStep = std::pow (10.0f, 3.0f * raw (rate) - 2.0f) * 3.141f / fs;
                auto d = raw (delaySetting);
                delay = 20.0f + 2080.0f * d * d;
                auto m = raw (modulation);
                depth = 2100.0f * m * m;

                auto w = raw (width);
                if (w < 0.5f)
                {
                    // The left side gets only the direct sum while the right moves from delayed to
                    // direct: at 0 it is purely delayed, at 0.5 both sides are equal.
                    fli = 0.25f + 1.5f * w;
                    fld = 0.0f;
                    fri = 2.0f * w;
                    frd = 1.0f - 2.0f * w;
                }
                else
                {
                    // Equal direct shares with delayed shares of opposite sign, so the notches of
                    // one side fall on the peaks of the other; at 1 each share is 0.5 in size.
                    fli = fri = 1.5f - w;
                    fld = 1.0f - (1.5f - w);
                    frd = -(1.0f - (1.5f - w));
                }

                auto b = (raw (balance) + 100.0f) / 200.0f;
                // Only one side is turned down: +50 gives b = 0.75 and halves the left factors,
                // while 0 gives b = 0.5 and changes neither side.
                if (b > 0.5f)
                {
                    fli *= 2.0f * (1.0f - b);
                    fld *= 2.0f * (1.0f - b);
                }
                else
                {
                    fri *= 2.0f * b;
                    frd *= 2.0f * b;
                }

                // Runs from 0.5 at the centre width to 1 at both ends, so at the centre each
                // output is half of left plus right before balance and gain.
                auto spread = std::abs (w - 0.5f) + 0.5f;
                fli *= spread;
                fld *= spread;
                fri *= spread;
                frd *= spread;

                gain = dbGain (raw (output));
            }

            void resetState() override
            {
                std::fill (std::begin (line), std::end (line), 0.0f);
                position = 0;
                phase = 0.0f;
            }

            void process (float* left, float* right, int n) override
            {
                for (int i = 0; i < n; ++i)
                {
                    auto a = left[i] + right[i];
                    line[position] = a;

                    auto d = delay;
                    if (depth > 0.0f)
                    {
                        // The delay never drops below its base setting, and the longest, 2100 +
                        // 2100 = 4200 samples, still fits the line.
                        d += std::abs (depth * std::sin (phase));
                        phase += phaseStep;
                    }

                    // The write position runs downwards, so adding d reaches the sum stored d
                    // samples ago; the fraction of d is dropped.
                    auto t = line[(position + (int) d) % length];
                    left[i] = gain * (fli * a - fld * t);
                    right[i] = gain * (fri * a - frd * t);
                    position = position == 0 ? length - 1 : position - 1;
                }

                // Wrapping once per block keeps the phase small enough for the tiny float steps to
                // stay accurate.
                phase = std::fmod (phase, 6.2831855f);
            }

            float line[length] {};
            int position = 0;
            float phase = 0.0f, phaseStep = 0.0f, delay = 0.0f, depth = 0.0f;
            float fli = 1.0f, fld = 0.0f, fri = 1.0f, frd = 0.0f, gain = 1.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaStereo()
    {
        return std::make_unique<Stereo> (MdaPlugin::makeSampleRateCell());
    }
}
