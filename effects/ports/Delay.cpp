/*
 * Echoes the mono sum through one delay line read at two points, one for each output side. The
 * update method turns the settings into tap distances and gains, and process mixes input and
 * feedback, passes them through the tone filter and stores the result. The line is allocated in
 * prepareToPlay; until then update and process return early, which also keeps the modulo by size
 * from dividing by zero. The tap positions are worked out anew from position for every block, so a
 * new delay time takes hold at a block start.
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

        /** The right delay as a fraction of the left one, and its text. */
        struct RightRatio
        {
            float ratio;
            float shown;
        };

        RightRatio rightRatio (float x) noexcept
        {
            static constexpr float ratios[] = { 2.0f, 1.5f, 1.3333f, 1.2f, 1.0f, 0.8333f, 0.75f, 0.6667f, 0.5f };
            static constexpr float texts[] = { 200.0f, 150.0f, 133.33f, 120.0f, 100.0f, 83.33f, 75.0f, 66.67f, 50.0f };
            // The upper half of the range snaps to fixed ratios and the lower half is continuous.
            // 0.75 gives 13 - 9 = 4, a ratio of 1, while the default 0.27 falls through to 1.08.
            // At 0.5 the continuous part reaches 2, the first entry of the table.
            auto k = (int) (17.9f * x) - 9;
            if (k >= 0 && k <= 8)
                return { ratios[k], texts[k] };
            return { 4.0f * x, 400.0f * x };
        }

        /** A stereo delay of up to half a second, the right time a fraction of the left, with
            tone-shaped feedback. */
        class Delay final : public MdaPlugin
        {
        public:
            Delay() : MdaPlugin ("mda Delay", "Delay", createLayout(), {})
            {
                tailLength = 5.0;
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (skewed ("left", "Left Delay", 0.1f, 500.0f, 250.0f, "ms", 1, 0.4f, false));
                layout.add (shown ("right", "Right Delay", 0.27f, "%", [] (float x) {
                    return juce::String (rightRatio (x).shown, 1);
                }));
                layout.add (number ("feedback", "Feedback", 0.0f, 99.0f, 70.0f, "%", 0));
                layout.add (number ("tone", "Feedback Tone", -100.0f, 100.0f, 0.0f, {}, 0));
                layout.add (number ("mix", "Mix", 0.0f, 100.0f, 33.0f, "%", 0));
                layout.add (number ("output", "Output", -30.0f, 6.0f, 0.0f, "dB", 1));
                return layout;
            }

            void prepareToPlay (double sampleRate, int maximumBlockSize) override
            {
                auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
                // Half a second of samples, the longest left delay: 22050 at 44100 Hz.
                size = (int) std::ceil (rate * 500.0 / 1000.0);
                // The line gets its new length before the base class call, so whatever that call
                // triggers already finds a valid buffer and size.
                buffer.assign ((size_t) size, 0.0f);
                MdaPlugin::prepareToPlay (sampleRate, maximumBlockSize);
            }

        private:
            enum { leftSetting, rightSetting, feedbackSetting, toneSetting, mix, output };

            void update() override
            {
                if (buffer.empty())
                    return;

                auto rate = currentRate();
                auto d = (float) (rate / 1000.0) * raw (leftSetting);
                leftDelay = juce::jlimit (4, size, (int) d);
                // The cap matters here, since the ratio can reach 2: a left time of 300 ms at 200%
                // is held to 500 ms.
                rightDelay = juce::jlimit (4, size, (int) (d * rightRatio (raw (rightSetting)).ratio));

                tone.set (raw (toneSetting), rate);
                // Both taps feed back together, so 99% gives 0.49 for each and about 0.98 in
                // total, which is below 1 before the tone filter.
                feedback = raw (feedbackSetting) * 0.495f / 100.0f;

                auto out = raw (output);
                auto g = out > -100.0f ? std::pow (10.0f, 0.05f * out) : 0.0f;
                auto m = raw (mix) / 100.0f;
                // At a mix of 50% both curves stand at 0.75, and at 100% the dry part is gone. The
                // 0.5 halves the sum of the two channels.
                wet = 0.5f * g * (1.0f - (1.0f - m) * (1.0f - m));
                dry = g * (1.0f - m * m);
            }

            void resetState() override
            {
                std::fill (buffer.begin(), buffer.end(), 0.0f);
                position = 0;
                tone.state = 0.0f;
            }

            void process (float* left, float* right, int n) override
            {
                if (buffer.empty())
                    return;

                auto* line = buffer.data();
                auto p = position;
                // The write point moves downwards, so the sample stored leftDelay steps ago lies
                // that far above it.
                auto l = (p + leftDelay) % size;
                auto r = (p + rightDelay) % size;
                auto down = [this] (int& i) { i = i == 0 ? size - 1 : i - 1; };

                for (int i = 0; i < n; ++i)
                {
                    // Both taps are read before the write. A delay equal to size lands on p
                    // itself, where the oldest sample is still waiting to be replaced.
                    auto dl = line[l];
                    auto dr = line[r];
                    // The wet gain sits on the way into the line, so a change of mix or output
                    // leaves echoes already stored at their old level.
                    auto x = wet * (left[i] + right[i]) + feedback * (dl + dr);
                    line[p] = tone.apply (x);
                    down (p);
                    down (l);
                    down (r);
                    left[i] = dry * left[i] + dl;
                    right[i] = dry * right[i] + dr;
                }

                position = p;
                if (std::abs (tone.state) < 1.0e-10f)
                    tone.state = 0.0f;
            }

            std::vector<float> buffer;
            int size = 0, position = 0, leftDelay = 4, rightDelay = 4;
            ToneControl tone;
            float feedback = 0.0f, wet = 0.0f, dry = 1.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaDelay()
    {
        return std::make_unique<Delay>();
    }
}
