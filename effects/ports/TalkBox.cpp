/*
 * Models the voice as an all-pole filter, frame by frame, and plays the carrier through that
 * filter. process() works at half the sample rate with two frame buffers half a frame apart; when
 * one is full, lpc() replaces it in place, and its contents are read out while the next frame is
 * written over them. The two frames are crossfaded by the window, and a half-band filter brings
 * the result back to the full rate. update() sets the frame length and model order, which must be
 * known before process() can run.
 */
#include "effects/ports/MdaPlugin.h"

namespace varn
{
    namespace
    {
        // Bounds for the fixed arrays. At 96 kHz, the highest rate update() works with, the frame
        // is 1567 samples and the order at most 48.
        constexpr int maxWindow = 1600, maxOrder = 49;

        /** A linear-prediction talk box: the voice on one input, analysed in overlapping frames,
            shapes the carrier on the other; the result goes to both outputs. */
        class TalkBox final : public MdaPlugin
        {
        public:
            TalkBox() : MdaPlugin ("mda TalkBox", "Vocals", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (number ("wet", "Wet", 0.0f, 200.0f, 100.0f, "%", 0));
                layout.add (number ("dry", "Dry", 0.0f, 200.0f, 0.0f, "%", 0));
                layout.add (choice ("carrier", "Carrier", { "Right", "Left" }, 0));
                layout.add (number ("quality", "Quality", 5.0f, 100.0f, 100.0f, {}, 0));
                return layout;
            }

        private:
            enum { wetSetting, drySetting, carrier, quality };

            void update() override
            {
                auto fs = juce::jlimit (8000.0f, 96000.0f, (float) currentRate());
                swap = index (carrier) == 1;
                auto q = std::sqrt (std::max (0.0f, (raw (quality) - 5.0f) / 95.0f));
                // At 44.1 kHz a quality of 100 gives order 22 and a quality of 5 gives order 4.
                order = std::min ((int) (fs * (0.0001f + 0.0004f * q)), maxOrder);

                // 720 at 44.1 kHz; as only every second sample is stored, such a frame spans 1440
                // input samples, about 33 ms.
                auto n = std::min ((int) (fs * 0.01633f), maxWindow);
                if (n != length)
                {
                    length = n;
                    // For an even length, the value of this window half a frame further on is 1
                    // minus the present one, which is why process() can use 1 - w for the second
                    // frame.
                    for (int i = 0; i < length; ++i)
                        window[i] = 0.5f - 0.5f * std::cos (6.2831855f * (float) i / (float) length);
                }

                auto w = raw (wetSetting) / 200.0f, d = raw (drySetting) / 200.0f;
                // Squared controls: 100 % gives a wet gain of 0.125 and a dry gain of 0.5.
                wet = 0.5f * w * w;
                dry = 2.0f * d * d;
            }

            void resetState() override
            {
                p0 = k = 0;
                fx = previousVoice = 0.0f;
                // The window is left alone, since update() refills it only when the length
                // changes.
                for (auto* b : { b0, b1, c0, c1 })
                    std::fill (b, b + maxWindow, 0.0f);
                std::fill (std::begin (d), std::end (d), 0.0f);
                std::fill (std::begin (u), std::end (u), 0.0f);
            }

            /** Two all-pass paths (0.3 and 0.77) whose outputs are returned as a and e. */
            static void allPass (float* s, float x, float& a, float& e) noexcept
            {
                a = s[0] + 0.3f * x;
                auto b = x - 0.3f * a;
                s[0] = s[1];
                s[1] = b;
                e = s[2] + 0.77f * s[4];
                s[2] = s[3];
                s[3] = s[4] - 0.77f * e;
                s[4] = x;
            }

            /** Replaces the windowed voice frame by the carrier filtered through its all-pole model. */
            static void lpc (float* buffer, const float* carrierFrame, int n, int o) noexcept
            {
                float r[maxOrder + 1] {}, kk[maxOrder + 1] {}, a[maxOrder + 1] {}, before[maxOrder + 1] {}, z[maxOrder + 1] {};

                // The autocorrelation, every lag at once: each lag's sum still runs over i in
                // order, so it comes out the same, and one sample's lags form one vector.
                for (int i = 0; i < n; ++i)
                    juce::FloatVectorOperations::addWithMultiply (r, buffer + i, buffer[i], std::min (o, n - 1 - i) + 1);
                // Raising lag zero slightly acts like a little added noise and keeps the
                // prediction error from vanishing on very tonal frames.
                r[0] *= 1.001f;

                if (r[0] < 0.00001f)
                {
                    std::fill (buffer, buffer + n, 0.0f);
                    return; // a silent frame
                }

                // Levinson-Durbin recursion: e is the prediction error still left, and each pass
                // adds one reflection coefficient kk[i] and updates the predictor a.
                auto e = r[0];
                for (int i = 1; i <= o; ++i)
                {
                    auto ki = -r[i];
                    for (int j = 1; j < i; ++j)
                        ki -= a[j] * r[i - j];
                    if (std::abs (e) < 1.0e-20f)
                    {
                        // With e at zero the gain g below is zero too, so the frame comes out
                        // silent.
                        e = 0.0f;
                        break;
                    }
                    kk[i] = ki / e;
                    // The update needs the old values at both j and i - j, so it cannot read from
                    // the array it is changing.
                    std::copy (a, a + i, before);
                    a[i] = kk[i];
                    for (int j = 1; j < i; ++j)
                        a[j] = before[j] + kk[i] * before[i - j];
                    e *= 1.0f - kk[i] * kk[i];
                }

                auto g = e >= 1.0e-20f ? std::sqrt (e) : 0.0f;
                // The lattice below is stable only while its coefficients stay under 1 in size.
                for (int j = 0; j <= o; ++j)
                    kk[j] = juce::jlimit (-0.995f, 0.995f, kk[j]);

                for (int i = 0; i < n; ++i)
                {
                    auto x = g * carrierFrame[i];
                    // Runs from the highest stage down, so z[j - 1] still holds the previous
                    // sample's value when it is read.
                    for (int j = o; j >= 1; --j)
                    {
                        x -= kk[j] * z[j - 1];
                        z[j] = z[j - 1] + kk[j] * x;
                    }
                    z[0] = x;
                    buffer[i] = x;
                }
            }

            void process (float* left, float* right, int n) override
            {
                // Until update() has set a length, the modulo below would divide by zero.
                if (length < 2)
                    return;

                auto* voice = swap ? right : left;
                auto* carrierIn = swap ? left : right;
                auto p1 = (p0 + length / 2) % length;

                for (int i = 0; i < n; ++i)
                {
                    // Voice and carrier are the same buffers as the outputs, so both are read
                    // before the sample is overwritten.
                    auto o = voice[i];
                    float a, e;
                    allPass (d, carrierIn[i], a, e);

                    // The analysis runs on every second sample.
                    if (k == 0)
                    {
                        k = 1;
                    }
                    else
                    {
                        k = 0;
                        // The two paths add up to a gain of 2 at DC and cancel at half the sample
                        // rate, which limits the carrier's band before every second sample is
                        // dropped.
                        auto c = a + e;
                        c1[p1] = c;
                        c0[p0] = c;
                        // The difference to the last analysed sample lifts the highs before the
                        // analysis.
                        auto y = o - previousVoice;
                        previousVoice = o;

                        auto w = window[p0];
                        // Read before write: this slot still holds the frame that lpc() finished
                        // on the last round, so the wet signal comes one frame late.
                        fx = w * b0[p0];
                        b0[p0] = y * w;
                        // Testing with >= also brings back a position left beyond a length that
                        // has since become shorter.
                        if (++p0 >= length)
                        {
                            lpc (b0, c0, length, order);
                            p0 = 0;
                        }

                        auto w1 = 1.0f - w;
                        fx += w1 * b1[p1];
                        b1[p1] = y * w1;
                        if (++p1 >= length)
                        {
                            lpc (b1, c1, length, order);
                            p1 = 0;
                        }
                    }

                    float a2, e2;
                    // fx is held for two samples, and the same half-band pair smooths the steps.
                    allPass (u, fx, a2, e2);
                    left[i] = right[i] = wet * (a2 + e2) + dry * o;
                }

                // The fifth element is left out because it only holds the last input and does not
                // decay by feedback.
                for (int j = 0; j < 4; ++j)
                {
                    if (std::abs (d[j]) < 1.0e-10f)
                        d[j] = 0.0f;
                    if (std::abs (u[j]) < 1.0e-10f)
                        u[j] = 0.0f;
                }
            }

            float b0[maxWindow] {}, b1[maxWindow] {}, c0[maxWindow] {}, c1[maxWindow] {}, window[maxWindow] {};
            float d[5] {}, u[5] {};
            bool swap = false;
            int length = 0, order = 1, p0 = 0, k = 0;
            float wet = 0.0f, dry = 0.0f, previousVoice = 0.0f, fx = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaTalkBox()
    {
        return std::make_unique<TalkBox>();
    }
}
