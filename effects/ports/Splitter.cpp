/*
 * Picks a band of each channel with a two-stage low-pass, opens or closes it with an envelope
 * shared by both channels, and mixes it with the input. update() turns the switches into signs,
 * offsets and a target, so that process() runs one formula for every combination. The filter and
 * envelope states carry over between blocks until resetState().
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** Splits the signal by frequency (below or above a crossover) and by level (through an
            envelope), with four ways of combining the selected part with the input. */
        class Splitter final : public MdaPlugin
        {
        public:
            Splitter() : MdaPlugin ("mda Splitter", "Tools", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                const juce::StringArray sides { "Below", "All", "Above" };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (choice ("mode", "Mode", { "Normal", "Inverse", "Normal/Inverse", "Inverse/Normal" }, 0));
                // The second function inverts the first: 1000 gives (3 - 2) * 0.5 = 0.5. The floor
                // of 1 keeps the logarithm finite for text that holds no number.
                layout.add (shown (
                    "freq", "Frequency", 0.5f, "Hz", [] (float x) { return truncated (std::pow (10.0f, 2.0f + 2.0f * x)); },
                    [] (const juce::String& text) { return (std::log10 (std::max (text.getFloatValue(), 1.0f)) - 2.0f) * 0.5f; }));
                layout.add (choice ("freqSwitch", "Frequencies", sides, 0));
                layout.add (number ("level", "Level", -40.0f, 0.0f, -20.0f, "dB", 1));
                layout.add (choice ("levelSwitch", "Levels", sides, 1));
                layout.add (shown (
                    "envelope", "Envelope", 0.5f, "ms", [] (float x) { return truncated (std::pow (10.0f, 1.0f + 2.0f * x)); },
                    [] (const juce::String& text) { return (std::log10 (std::max (text.getFloatValue(), 1.0f)) - 1.0f) * 0.5f; }));
                layout.add (number ("output", "Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                return layout;
            }

        private:
            enum { mode, freq, freqSwitch, level, levelSwitch, envelope, output };

            void update() override
            {
                auto fs = (float) currentRate();
                fc = std::min (std::pow (10.0f, 2.0f + 2.0f * raw (freq)) * 5.5f / fs, 1.0f);

                auto f = index (freqSwitch);
                // With 0 the band is the low-pass output; with -1 it is low-pass minus input, the
                // upper part with its sign turned. The signs of target and pp below make up for
                // that.
                ff = f == 0 ? 0.0f : -1.0f;
                if (f == 1)
                    fc = 0.001f;

                // The 0.3 is a factor of about 2, as the level is compared with the sum of two
                // channels: -20 dB gives about 0.2.
                ll = std::pow (10.0f, 0.05f * raw (level) + 0.3f);

                auto l = index (levelSwitch);
                pp = l == 0 ? -1.0f : 0.0f;
                if (l == 1)
                {
                    ll = 0.0f;
                    target = ff == 0.0f ? 1.0f : -1.0f;
                }
                else
                {
                    // The band is scaled by env + pp, and target is where env heads when the level
                    // is exceeded. For Below and Below, target is -1 and pp becomes 1, so the
                    // factor is 1 when quiet and nears 0 when loud. The comparison has to come
                    // before pp changes.
                    target = ff == pp ? 1.0f : -1.0f;
                    if (ff == 0.0f && l == 0)
                        pp = 1.0f;
                }

                auto e = raw (envelope);
                att = std::min (0.05f - 0.05f * e, 0.02f);
                // The floor of 0.9995 holds up to a setting of about 0.4; at 0.5 the factor is 1 -
                // e^-8, about 0.99966.
                rel = std::max (1.0f - std::exp (-6.0f - 4.0f * e), 0.9995f);

                auto g = dbGain (raw (output));
                // Normal drops the input and keeps the band, while inverse subtracts the band from
                // the input; the two mixed modes use one on each side.
                dryL = dryR = wetL = wetR = g;
                switch (index (mode))
                {
                    case 0: dryL = dryR = 0.0f; break;
                    case 1: wetL = wetR = -g; break;
                    case 2: dryL = 0.0f; wetR = -g; break;
                    default: wetL = -g; dryR = 0.0f; break;
                }
            }

            void resetState() override
            {
                env = aL = bL = aR = bR = 0.0f;
            }

            void process (float* left, float* right, int n) override
            {
                for (int i = 0; i < n; ++i)
                {
                    auto l = left[i], r = right[i];
                    // The second stage uses the first one's new value. For a steady input the
                    // first settles at 0 and the second at the input.
                    aL += fc * (l - aL - bL);
                    bL += fc * aL;
                    auto bandL = bL + ff * l;
                    aR += fc * (r - aR - bR);
                    bR += fc * aR;
                    auto bandR = bR + ff * r;

                    if (std::abs (bandL + bandR) > ll)
                        env += att * (target - env);
                    // The release also acts while the level is exceeded, so env settles a little
                    // short of its target: at about 0.98 of it with the default envelope.
                    env *= rel;

                    left[i] = dryL * l + bandL * wetL * (env + pp);
                    right[i] = dryR * r + bandR * wetR * (env + pp);
                }
            }

            float fc = 0.0f, ff = 0.0f, ll = 0.0f, pp = 0.0f, target = 0.0f, att = 0.0f, rel = 1.0f;
            float dryL = 0.0f, dryR = 0.0f, wetL = 1.0f, wetR = 1.0f;
            float env = 0.0f, aL = 0.0f, bL = 0.0f, aR = 0.0f, bR = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaSplitter()
    {
        return std::make_unique<Splitter>();
    }
}
