/*
 * Runs an echo line: the left input plus filtered feedback is written into a ring of fixed length,
 * and an interpolated read behind the write point supplies the echo for both outputs. update()
 * turns the settings into gains, a base delay in samples and an LFO depth, and process() lets the
 * read distance glide towards that goal in control steps. What is stored is held to a peak of 1,
 * which keeps feedback above 100 % bounded. The ring is made in prepareToPlay(); until then
 * process() leaves the audio as it is.
 */
#include "effects/ports/MdaPlugin.h"
#include "effects/ports/PortMath.h"
#include "effects/ports/ToneControl.h"

#include <vector>

namespace varn
{
    namespace
    {
        using namespace portmath;

        /** A long delay with a slowly gliding, LFO-modulated read position, tone-shaped feedback
            and a feedback limiter that saturates for negative feedback settings. */
        class DubDelay final : public MdaPlugin
        {
        public:
            explicit DubDelay (SampleRateCell cell)
                : MdaPlugin ("mda DubDelay", "Delay", createLayout (cell), cell)
            {
                tailLength = 10.0;
            }

            // Runs while the base class is being initialised, before this object's members exist,
            // so the texts get the rate through the cell and not through a member.
            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (SampleRateCell cell)
            {
                auto rateOf = [cell] { return cell->load (std::memory_order_acquire); };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                // The square law spreads out the short delays: 0.3 is 0.09 * 323766 = 29139
                // samples, 660 ms at 44.1 kHz. The reverse holds negative text at 0, whose root
                // would otherwise be NaN.
                layout.add (shown (
                    "delay", "Delay", 0.3f, "ms",
                    [rateOf] (float x) { return truncated ((double) x * x * last * 1000.0 / rateOf()); },
                    [rateOf] (const juce::String& text) {
                        return (float) std::sqrt (std::max (text.getDoubleValue() / 1000.0 * rateOf() / last, 0.0));
                    }));
                layout.add (number ("feedback", "Feedback (Sat | Lim)", -110.0f, 110.0f, 44.0f, "%", 0));
                layout.add (number ("tone", "Feedback Tone", -100.0f, 100.0f, -20.0f, "%", 0));
                layout.add (number ("mod", "LFO Depth", 0.0f, 100.0f, 0.0f, "%", 0));
                layout.add (shown (
                    "lfoRate", "LFO Rate", 0.5f, "s", [] (float x) { return juce::String (std::pow (10.0f, 2.0f - 3.0f * x), 2); },
                    [] (const juce::String& text) { return (2.0f - std::log10 (std::max (text.getFloatValue(), 0.01f))) / 3.0f; }));
                layout.add (number ("mix", "FX Mix", 0.0f, 100.0f, 33.0f, "%", 0));
                layout.add (shown (
                    "output", "Output", 0.5f, "dB",
                    [] (float x) { return x > 0.0f ? truncated (20.0f * std::log10 (2.0f * x)) : juce::String ("Off"); },
                    [] (const juce::String& text) { return 0.5f * std::pow (10.0f, text.getFloatValue() / 20.0f); }));
                return layout;
            }

            void prepareToPlay (double sampleRate, int maximumBlockSize) override
            {
                // Allocated once: the line's length is fixed in samples.
                if (buffer.empty())
                    buffer.assign (last + 2, 0.0f);
                MdaPlugin::prepareToPlay (sampleRate, maximumBlockSize);
            }

        private:
            enum { delaySetting, feedbackSetting, toneSetting, mod, lfoRate, mix, output };
            static constexpr int last = 323766; // the line's last index

            void update() override
            {
                auto rate = currentRate();
                auto d = raw (delaySetting);
                base = d * d * (float) last;
                // The LFO swings the delay between base - 2 * depth and base, so it only shortens
                // it and the read can't pass the end of the line. At 100 % depth is 4.9 % of base.
                depth = base * raw (mod) * 0.049f / 100.0f;
                tone.set (raw (toneSetting), rate);

                auto f = (raw (feedbackSetting) + 110.0f) / 220.0f;
                // Both 44 % and -44 % give 0.44; the sign reaches the sound through release alone.
                feedback = std::abs (2.2f * f - 1.1f);
                // At 0.9997 the envelope falls slowly and acts as a limiter; at 0.8 it follows the
                // waveform so closely that peaks are flattened.
                release = f > 0.5f ? 0.9997f : 0.8f;

                auto m = raw (mix) / 100.0f;
                auto o = raw (output);
                // At 33 % mix and output 0.5, wet is 0.551 * 0.5 = 0.276 and dry is 0.891.
                wet = (1.0f - (1.0f - m) * (1.0f - m)) * o;
                dry = (1.0f - m * m) * 2.0f * o;
                // Phase advance for 100 samples, hence 100 * 2 pi. Setting 0.5 gives 0.316 Hz, the
                // 3.16 s period in the text.
                lfoStep = std::pow (10.0f, 3.0f * raw (lfoRate) - 2.0f) * 628.31854f / (float) rate;
            }

            void resetState() override
            {
                std::fill (buffer.begin(), buffer.end(), 0.0f);
                position = countdown = 0;
                tone.state = envelope = phase = current = target = 0.0f;
            }

            void process (float* left, float* right, int n) override
            {
                if (buffer.empty())
                    return;

                auto* line = buffer.data();
                const auto twoPi = juce::MathConstants<float>::twoPi;
                target = current;
                countdown = 0;

                for (int s = 0; s < n; ++s)
                {
                    if (countdown == 0)
                    {
                        // The target covers 1 % of the remaining way per step and current then
                        // ramps to it over 100 samples, so a new delay setting glides instead of
                        // clicking.
                        target += 0.01f * (base - depth - depth * std::sin (phase) - target);
                        step = 0.01f * (target - current);
                        phase += lfoStep;
                        if (phase > twoPi)
                            phase -= twoPi;
                        countdown = 99;
                    }
                    else
                    {
                        --countdown;
                    }

                    current += step;
                    // The write index runs downwards, so adding t to it finds the sample written t
                    // samples ago.
                    position = position == 0 ? last : position - 1;

                    auto t = (int) current;
                    auto frac = current - (float) t;
                    auto i = position + t;
                    if (i > last)
                        i -= last + 1;
                    auto j = i > last - 1 ? 0 : i + 1;
                    auto d = line[i] + frac * (line[j] - line[i]);

                    auto y = tone.apply (left[s] + feedback * d); // only the left input feeds the line
                    // The envelope is at least |y|, so the stored quotient stays within -1 to 1: y
                    // = 1.5 with envelope 2 becomes 0.75.
                    envelope = std::max (release * envelope, std::abs (y));
                    line[position] = envelope > 1.0f ? y / envelope : y;

                    left[s] = dry * left[s] + wet * d;
                    right[s] = dry * right[s] + wet * d;
                }

                // Clears a filter that has died away, so that it doesn't go on computing with
                // denormal numbers.
                if (std::abs (tone.state) < 1.0e-10f)
                    tone.state = envelope = 0.0f;
            }

            std::vector<float> buffer;
            int position = 0, countdown = 0;
            float base = 0.0f, depth = 0.0f;
            ToneControl tone;
            float feedback = 0.0f, release = 0.8f, wet = 0.0f, dry = 1.0f, lfoStep = 0.0f;
            float envelope = 0.0f, phase = 0.0f, current = 0.0f, target = 0.0f, step = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaDubDelay()
    {
        return std::make_unique<DubDelay> (MdaPlugin::makeSampleRateCell());
    }
}
