/*
 * Splits the sum of both channels into three bands, bends each with its own drive and level, and
 * adds the channel difference back untouched to restore the stereo image. update() computes the
 * drive and gain of each band and silences what the listen choice excludes, so process() needs no
 * special case for it. The sample rate cell serves the crossover texts, which convert a 0 to 1
 * setting to hertz at the current rate.
 */
#include "effects/ports/Crossover.h"
#include "effects/ports/MdaPlugin.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A three-band distortion on the mid signal, bipolar or unipolar. */
        class Bandisto final : public MdaPlugin
        {
        public:
            // The layout is built before the base class exists, so the cell has to be made by the
            // caller and handed to both.
            explicit Bandisto (SampleRateCell cell)
                : MdaPlugin ("mda Bandisto", "Distortion", createLayout (cell), cell)
            {
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (SampleRateCell cell)
            {
                // The lambda keeps its own copy of the cell and loads it at each call, so the
                // texts follow a later change of rate.
                auto rateOf = [cell] { return cell->load (std::memory_order_acquire); };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (choice ("listen", "Listen", { "Low", "Mid", "High", "Output" }, 3));
                layout.add (shown ("lowMid", "Low/Mid Crossover", 0.4f, "Hz",
                                   [rateOf] (float v) { return Crossover::lowMidText (v, rateOf()); }));
                layout.add (shown ("midHigh", "Mid/High Crossover", 0.5f, "Hz",
                                   [rateOf] (float v) { return Crossover::midHighText (v, rateOf()); }));

                const juce::String ids[] = { "low", "mid", "high" };
                const juce::String names[] = { "Low", "Mid", "High" };
                // All drives come before all outputs, as in the enum; update() relies on this when
                // it adds the band number to lowDrive and lowOutput.
                for (int i = 0; i < 3; ++i)
                    layout.add (number (ids[i] + "Drive", names[i] + " Drive", 0.0f, 60.0f, 30.0f, "dB", 0));
                for (int i = 0; i < 3; ++i)
                    layout.add (number (ids[i] + "Output", names[i] + " Output", -20.0f, 20.0f, 0.0f, "dB", 1));

                layout.add (choice ("mode", "Mode", { "Bipolar", "Unipolar" }, 1));
                return layout;
            }

        private:
            enum { listen, lowMid, midHigh, lowDrive, midDrive, highDrive, lowOutput, midOutput, highOutput, mode };

            void update() override
            {
                unipolar = index (mode) == 1;

                for (int i = 0; i < 3; ++i)
                {
                    auto t = raw (lowDrive + i) / 60.0f;
                    // The drive grows with the square of the setting: 0 dB gives 0.1, 30 dB gives
                    // 10^0.5 = 3.16 and 60 dB gives 100000.
                    d[i] = std::pow (10.0f, 6.0f * t * t - 1.0f);
                    // Bipolar mode makes up for the level lost to drive, with 0.3 * 3.16 = 0.95 at
                    // 30 dB. Unipolar leaves positive samples unbent, so it keeps a fixed 0.5,
                    // which halves the sum of two channels.
                    auto trim = unipolar ? 0.5f : 0.3f * std::pow (10.0f, 4.0f * t * t * t);
                    g[i] = trim * dbGain (raw (lowOutput + i));
                }

                auto heard = index (listen);
                // Listening to a single band also drops the side signal, leaving that band alone
                // in both channels.
                sg = heard == 3 ? 0.5f : 0.0f;
                if (heard != 3)
                    for (int i = 0; i < 3; ++i)
                        if (i != heard)
                            g[i] = 0.0f;

                crossover.setCoefficients (raw (lowMid), raw (midHigh));
            }

            void resetState() override
            {
                crossover.clear();
            }

            void process (float* left, float* right, int n) override
            {
                for (int s = 0; s < n; ++s)
                {
                    auto a = left[s];
                    auto b = right[s];

                    // The small offset keeps the filters off denormal numbers.
                    float bands[3];
                    crossover.split (a + b + 0.00002f, bands[0], bands[1], bands[2]);

                    auto sum = 0.0f;
                    for (int i = 0; i < 3; ++i)
                    {
                        auto x = bands[i];
                        // Bent samples level off towards 1 / d. With d = 3.16, a band sample of
                        // -0.5 is multiplied by 0.39 and gives -0.19; in unipolar mode +0.5 passes
                        // unchanged.
                        auto k = unipolar && x > 0.0f ? 1.0f : 1.0f / (1.0f + d[i] * std::abs (x));
                        sum += x * k * g[i];
                    }

                    // Half the difference completes the half sum: for inputs 0.6 and 0.2, a clean
                    // sum of 0.4 with a side of 0.2 gives 0.6 and 0.2 again.
                    auto sd = (a - b) * sg;
                    left[s] = sum + sd;
                    right[s] = sum - sd;
                }
            }

            float d[3] {}, g[3] {};
            bool unipolar = true;
            float sg = 0.5f;
            Crossover crossover;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaBandisto()
    {
        return std::make_unique<Bandisto> (MdaPlugin::makeSampleRateCell());
    }
}
