/*
 * Sums both inputs to mono, splits the sum into a low and a high band and lets two virtual rotors
 * modulate them. update() sets the crossover, target speeds and depths; process() eases the rotor
 * speeds towards the targets, uses the cosines for level and horn delay, and the sines for the
 * shift between left and right. Phases, speeds, filter states and the delay ring last from block
 * to block, so a mode change runs the rotors up or down instead of jumping.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A rotating-speaker cabinet: the bass band modulated in level and position by a
            drum, the treble band in level, position and delay by a horn; the rotors speed up
            and run down gradually. */
        class Leslie final : public MdaPlugin
        {
        public:
            Leslie() : MdaPlugin ("mda Leslie", "Modulation", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (choice ("mode", "Mode", { "Stop", "Slow", "Fast" }, 2));
                layout.add (number ("loWidth", "Lo Width", 0.0f, 100.0f, 50.0f, "%", 0));
                layout.add (number ("loThrob", "Lo Throb", 0.0f, 100.0f, 60.0f, "%", 0));
                layout.add (number ("hiWidth", "Hi Width", 0.0f, 100.0f, 70.0f, "%", 0));
                layout.add (number ("hiDepth", "Hi Depth", 0.0f, 100.0f, 60.0f, "%", 0));
                layout.add (number ("hiThrob", "Hi Throb", 0.0f, 100.0f, 70.0f, "%", 0));
                // Shown in steps of 10 Hz: 0.48 gives 10^1.659 = 45.6, hence 450. Typing 450 gives
                // back 0.474, because the cut-off fraction is lost.
                layout.add (shown (
                    "crossover", "Crossover", 0.48f, "Hz",
                    [] (float x) { return juce::String (10 * (int) std::pow (10.0f, x + 1.179f)); },
                    [] (const juce::String& text) { return std::log10 (std::max (text.getFloatValue(), 1.0f) / 10.0f) - 1.179f; }));
                layout.add (number ("output", "Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                layout.add (number ("speed", "Speed", 0.0f, 200.0f, 100.0f, "%", 0));
                return layout;
            }

        private:
            enum { mode, loWidth, loThrob, hiWidth, hiDepthSetting, hiThrob, crossover, output, speed };
            static constexpr int ring = 201;

            static float squared (float percent) noexcept { return (percent / 100.0f) * (percent / 100.0f); }

            void update() override
            {
                auto rate = (float) currentRate();
                auto x = raw (crossover);
                // The share of the old value that both low-pass stages keep; it falls as the
                // crossover rises. 0.48 gives 1 - 10^-0.955 = 0.889.
                filter = 1.0f - std::pow (10.0f, x * (2.27f - 0.54f * x) - 1.92f);

                // Radians per sample for one turn per second at 100 % speed, so the factors below
                // are turns per second.
                auto s = (1.0f / rate) * juce::MathConstants<float>::twoPi * 2.0f * raw (speed) / 200.0f;

                float hornFactor, drumFactor, hornTime, drumTime;
                switch (index (mode))
                {
                    case 0:  hornFactor = 0.0f;  drumFactor = 0.0f;  hornTime = 0.1f;  drumTime = 0.12f; break;
                    case 1:  hornFactor = 0.66f; drumFactor = 0.49f; hornTime = 0.18f; drumTime = 0.27f; break;
                    default: hornFactor = 6.4f;  drumFactor = 5.31f; hornTime = 0.09f; drumTime = 0.14f; break;
                }

                // Applied once per control step, not per sample: with hornTime = 0.09 a tenth of
                // the gap is left after 0.09 * rate steps, roughly 3 s.
                hornFade = std::pow (10.0f, -(1.0f / rate) / hornTime);
                drumFade = std::pow (10.0f, -(1.0f / rate) / drumTime);
                // The factor 1 - hornFade makes the recursion in process() settle at exactly
                // hornFactor * s.
                hornTarget = hornFactor * s * (1.0f - hornFade);
                drumTarget = drumFactor * s * (1.0f - drumFade);

                gain = 0.4f * std::pow (10.0f, raw (output) / 20.0f);
                drumWidth = squared (raw (loWidth));
                // With 0.9 the level stays at or above a tenth of gain, so a full throb can't
                // invert the band.
                drumThrob = 0.9f * gain * squared (raw (loThrob));
                hornWidth = squared (raw (hiWidth));
                // In samples: 60 % at 44.1 kHz gives 0.36 * 44100 / 760 = 20.9. The cap of 100
                // keeps the read distance within 200, the longest the ring can hold.
                hornDepth = std::min (squared (raw (hiDepthSetting)) * rate / 760.0f, 100.0f);
                hornThrob = 0.9f * gain * squared (raw (hiThrob));
            }

            void resetState() override
            {
                std::fill (std::begin (line), std::end (line), 0.0f);
                position = 0;
                f1 = f2 = drumSpeed = hornSpeed = 0.0f;
                drumPhase = 0.0f;
                // Starts the horn about a quarter turn away from the drum.
                hornPhase = 1.6f;
            }

            void process (float* left, float* right, int n) override
            {
                const auto twoPi = juce::MathConstants<float>::twoPi;
                auto hs = std::sin (hornPhase), hc0 = std::cos (hornPhase);
                // The cube narrows the horn's peaks and flattens its passage through zero.
                auto hc = hc0 * hc0 * hc0;
                auto ds = std::sin (drumPhase), dc = std::cos (drumPhase);
                float dhs = 0.0f, dhc = 0.0f, dds = 0.0f, ddc = 0.0f;
                int k = 0;

                for (int i = 0; i < n; ++i)
                {
                    // The rotors move in control steps of 32 samples, the sines in between linearly.
                    if (k > 0)
                    {
                        --k;
                    }
                    else
                    {
                        drumSpeed = drumFade * drumSpeed + drumTarget;
                        hornSpeed = hornFade * hornSpeed + hornTarget;
                        drumPhase += 32.0f * drumSpeed;
                        hornPhase += 32.0f * hornSpeed;

                        auto h = hornPhase + 32.0f * hornSpeed;
                        auto d = drumPhase + 32.0f * drumSpeed;
                        auto ch = std::cos (h);
                        // The slopes lead to the values one control step ahead, so consecutive
                        // line segments join without a jump.
                        dhc = (ch * ch * ch - hc) / 32.0f;
                        ddc = (std::cos (d) - dc) / 32.0f;
                        dhs = (std::sin (h) - hs) / 32.0f;
                        dds = (std::sin (d) - ds) / 32.0f;
                        k = 32;
                    }

                    auto a = left[i] + right[i];
                    f1 = filter * (f1 - a) + a;
                    // Second of two one-pole stages. The treble is the remainder a - f2, so the
                    // bands add up to the input before modulation.
                    f2 = filter * (f2 - f1) + f1;

                    auto h = (a - f2) * (gain - hornThrob * hc);
                    auto l = f2 * (gain - drumThrob * dc);

                    position = position == 0 ? ring - 1 : position - 1;
                    auto d = (float) position + hornDepth * (1.0f + hc);
                    auto j = (int) d;
                    auto f = d - (float) j;
                    // Folds j, at most 400, back into 0 to 200: j = 200 reads entries 200 and 0, j
                    // = 250 reads 49 and 50.
                    auto i1 = j <= 199 ? j : (j == 200 ? 200 : j - ring);
                    auto i2 = j <= 199 ? j + 1 : j - 200;
                    // Written before the read, so that a distance of 0 yields the present sample
                    // and not one from a full ring ago.
                    line[position] = h;
                    h = h + line[i1] + f * (line[i2] - line[i1]);

                    auto c = l + h;
                    // The width terms enter the two outputs with opposite signs and cancel when
                    // these are summed to mono.
                    left[i] = c + hornWidth * hs * h - drumWidth * ds * l;
                    right[i] = c + drumWidth * ds * l - hornWidth * hs * h;

                    hc += dhc;
                    dc += ddc;
                    hs += dhs;
                    ds += dds;
                }

                // k samples of the current step are still unplayed, so only the played part is
                // added: k = 12 adds 20 samples' worth. The wrap keeps the phase small, where a
                // float is precise.
                drumPhase = std::fmod (drumPhase + (float) (32 - k) * drumSpeed, twoPi);
                hornPhase = std::fmod (hornPhase + (float) (32 - k) * hornSpeed, twoPi);
                if (std::abs (f1) <= 1.0e-10f)
                    f1 = 0.0f;
                if (std::abs (f2) <= 1.0e-10f)
                    f2 = 0.0f;
            }

            float line[256] {};
            int position = 0;
            float filter = 0.0f, gain = 0.0f, hornFade = 0.0f, drumFade = 0.0f, hornTarget = 0.0f, drumTarget = 0.0f;
            float drumWidth = 0.0f, drumThrob = 0.0f, hornWidth = 0.0f, hornDepth = 0.0f, hornThrob = 0.0f;
            float f1 = 0.0f, f2 = 0.0f, drumSpeed = 0.0f, hornSpeed = 0.0f, drumPhase = 0.0f, hornPhase = 1.6f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaLeslie()
    {
        return std::make_unique<Leslie>();
    }
}
