/*
 * Shifts pitch by reading a short ring buffer at a slightly different speed from the one it is
 * written at. The update method sets the two read steps, the mix gains and the buffer length with
 * its window; process stores one mono sample and then calls head once per side. Both sides share
 * the buffer but keep their own read position. The length must be a power of two, because
 * positions wrap with a bit mask.
 */
#include "effects/ports/MdaPlugin.h"

namespace varn
{
    namespace
    {
        /** The buffer length for a latency setting: 256 to 4096 samples. */
        int lengthFor (float latency) noexcept
        {
            // The setting picks the exponent: 0 gives 256, the default 0.5 gives 2 + 8 and so
            // 1024, and 1 gives 4096, the size of the arrays.
            return std::min (1 << ((int) (4.9f * latency) + 8), 4096);
        }

        /** A stereo detuner: the input shifted down on the left and up on the right, each by two
            crossfaded read heads on a short delay line. */
        class Detune final : public MdaPlugin
        {
        public:
            explicit Detune (SampleRateCell cell)
                : MdaPlugin ("mda Detune", "Pitch Shift", createLayout (cell), cell)
            {
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (SampleRateCell cell)
            {
                auto rateOf = [cell] { return cell->load (std::memory_order_acquire); };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (shown (
                    "detune", "Detune", 0.2f, "cents", [] (float x) { return juce::String (300.0f * x * x * x, 1); },
                    [] (const juce::String& text) { return std::cbrt (std::max (text.getFloatValue(), 0.0f) / 300.0f); }));
                layout.add (number ("mix", "Mix", 0.0f, 100.0f, 90.0f, "%", 0));
                layout.add (number ("output", "Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                layout.add (shown ("latency", "Latency", 0.5f, "ms", [rateOf] (float x) {
                    return juce::String (lengthFor (x) * 1000.0 / rateOf(), 1);
                }));
                return layout;
            }

        private:
            enum { detune, mix, output, latency };

            void update() override
            {
                auto d = raw (detune);
                auto s = d * d * d;
                // The base is one semitone, so the full setting means 3 semitones, which agrees
                // with the 300 cents in the text. The cube gives fine control near zero: the
                // default 0.2 is 2.4 cents.
                auto b = std::pow (1.0594631f, 3.0f * s);
                step1 = 1.0f / b;
                step2 = b;

                auto out = raw (output);
                auto g = out > -100.0f ? std::pow (10.0f, 0.05f * out) : 0.0f;
                auto h = raw (mix) / 100.0f;
                dry = g * (1.0f - h * h);
                wet = g * h * (2.0f - h);

                auto l = lengthFor (raw (latency));
                // The window depends on the length alone, so it is rebuilt only when that changes.
                // The starting length of 0 makes the first call fill it.
                if (l != length)
                {
                    length = l;
                    for (int i = 0; i < length; ++i)
                        window[i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / length));
                }
            }

            void resetState() override
            {
                std::fill (std::begin (buffer), std::end (buffer), 0.0f);
                position = 0;
                read1 = read2 = 0.0f;
            }

            float head (float& read, float step, int mask, int half) const noexcept
            {
                // The write position drops by 1 a sample, so a step above 1 gains on it, shortens
                // the delay and raises the pitch; a step below 1 does the opposite.
                auto p = read - step;
                if (p < 0.0f)
                    p += (float) length;
                read = p;

                // trunc (p) & mask: p can round to exactly the length after the wrap.
                auto i = (int) p & mask;
                auto f = p - (float) (int) p;
                // The fraction of p blends this sample with its neighbour, since p seldom falls on
                // a whole index.
                auto next = (i + 1) & mask;
                auto a = buffer[i] + f * (buffer[next] - buffer[i]);
                // The second head reads half a buffer away from the first.
                auto j = (next + half) & mask;
                auto c = buffer[j] + f * (buffer[(j + 1) & mask] - buffer[j]);
                // The weight follows the distance from the write position. It is 0 where the first
                // head meets fresh data and would click, and there the second head, half a buffer
                // off, carries the full signal. The two weights add up to 1.
                auto w = window[(next - position) & mask];
                return c + w * (a - c);
            }

            void process (float* left, float* right, int n) override
            {
                const auto mask = length - 1, half = length / 2;
                for (int i = 0; i < n; ++i)
                {
                    // The new sample goes in before either head reads, and the mask turns -1 into
                    // length - 1.
                    position = (position - 1) & mask;
                    buffer[position] = (left[i] + right[i]) * wet;
                    auto out1 = head (read1, step1, mask, half);
                    auto out2 = head (read2, step2, mask, half);
                    left[i] = dry * left[i] + out1;
                    right[i] = dry * right[i] + out2;
                }
            }

            float buffer[4096] {}, window[4096] {};
            int length = 0, position = 0;
            float read1 = 0.0f, read2 = 0.0f, step1 = 1.0f, step2 = 1.0f, dry = 1.0f, wet = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaDetune()
    {
        return std::make_unique<Detune> (MdaPlugin::makeSampleRateCell());
    }
}
