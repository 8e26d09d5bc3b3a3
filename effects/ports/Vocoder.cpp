#include "effects/ports/MdaPlugin.h"

namespace varn
{
    namespace
    {
        /** A channel vocoder of 8 or 16 bands: the modulator's band envelopes shape the same
            bands of the carrier; a high band adds the voice's and the carrier's highs. */
        class Vocoder final : public MdaPlugin
        {
        public:
            Vocoder() : MdaPlugin ("mda Vocoder", "Vocals", createLayout(), {}) {}

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
            {
                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (choice ("modIn", "Modulator In", { "Right", "Left" }, 0));
                layout.add (number ("output", "Output", -20.0f, 20.0f, 0.0f, "dB", 1));
                layout.add (number ("hiThru", "Hi Thru", 0.0f, 100.0f, 40.0f, "%", 0));
                layout.add (number ("hiBand", "Hi Band", 0.0f, 100.0f, 40.0f, "%", 0));
                layout.add (shown (
                    "envelope", "Envelope", 0.16f, "ms",
                    [] (float x) { return x < 0.05f ? juce::String ("Freeze") : juce::String (std::pow (10.0f, 1.0f + 3.0f * x), 1); },
                    [] (const juce::String& text) { return (std::log10 (std::max (text.getFloatValue(), 1.0f)) - 1.0f) / 3.0f; }));
                layout.add (number ("q", "Filter Q", 0.0f, 100.0f, 55.0f, "%", 0));
                layout.add (shown (
                    "midFreq", "Mid Frequency", 0.6667f, "Hz",
                    [] (float x) { return juce::String ((int) (800.0f * std::pow (2.0f, 3.0f * x - 2.0f))); },
                    [] (const juce::String& text) { return (std::log2 (std::max (text.getFloatValue(), 1.0f) / 800.0f) + 2.0f) / 3.0f; }));
                layout.add (choice ("quality", "Quality", { "8 Band", "16 Band" }, 0));
                return layout;
            }

        private:
            enum { modIn, output, hiThruSetting, hiBandSetting, envelope, filterQ, midFreq, quality };
            using Record = float[13];

            void clearState() noexcept
            {
                for (auto& record : records)
                    std::fill (record + 3, record + 12, 0.0f);
                heldSum = 0.0f;
                phase = 0;
            }

            void update() override
            {
                auto rate = getSampleRate();
                auto tpofs = rate > 0.0 ? juce::MathConstants<double>::twoPi / rate : 0.00014247585730565955;
                swap = index (modIn) == 0;

                auto b = (raw (output) + 20.0f) / 40.0f;
                auto c = raw (filterQ) / 100.0f;
                gain = std::pow (10.0f, 2.0f * b - 3.0f * c - 2.0f);
                auto t = std::pow (10.0f, 2.0f * b + 0.5f);
                auto cube = [] (float p) { return (p / 100.0f) * (p / 100.0f) * (p / 100.0f); };
                thru = t * cube (raw (hiThruSetting));
                high = t * cube (raw (hiBandSetting));

                auto count = index (quality) == 1 ? 16 : 8;
                if (count != bands)
                {
                    bands = count;
                    clearState();
                }

                auto e = raw (envelope);
                if (e < 0.05f)
                {
                    for (int j = 0; j < bands; ++j)
                        records[j][12] = 0.0f; // freeze
                }
                else
                {
                    auto r = std::pow (10.0f, -1.7f - 2.7f * e);
                    for (int j = 1; j < bands; ++j)
                        records[j][12] = std::min (0.025f - (0.022f / (float) bands) * (float) j, r);
                    records[0][12] = 0.5f * r;
                }

                static constexpr double eight[] = { 3000, 2200, 1500, 1080, 700, 390, 190 };
                static constexpr double sixteen[] = { 5000, 4000, 3250, 2750, 2300, 2000, 1750, 1500,
                                                      1250, 1000, 750, 540, 350, 195, 95 };
                auto* table = bands == 16 ? sixteen : eight;
                auto rr = std::pow (10.0, -1.0 - 1.2 * c);
                auto sh = std::pow (2.0, 3.0 * raw (midFreq) - 1.0);
                auto radius = 1.0 - rr;
                auto coefficient = [&] (double f) {
                    auto theta = std::acos (2.0 * radius * std::cos (tpofs * f) / (1.0 + radius * radius));
                    return (float) (2.0 * radius * std::cos (theta));
                };
                for (int j = 1; j < bands; ++j)
                {
                    auto f = sh * table[j - 1];
                    records[j][0] = coefficient (f);
                    records[j][1] = (float) (-radius * radius);
                    records[j][2] = coefficient (f * 0.96);
                }
            }

            void resetState() override
            {
                clearState();
            }

            /** One two-pole resonator step; state holds the last and the second-last output. */
            static float resonate (float x, float a0, float a1, float* state) noexcept
            {
                auto y = x + a0 * state[0] + a1 * state[1];
                state[1] = state[0];
                state[0] = y;
                return y;
            }

            void process (float* left, float* right, int n) override
            {
                auto* hb = records[0];
                auto sum = heldSum;
                auto out = 0.0f;

                for (int i = 0; i < n; ++i)
                {
                    auto car = swap ? right[i] : left[i];
                    auto mod = swap ? left[i] : right[i];

                    auto h = mod - hb[7];
                    hb[7] = mod;
                    hb[11] -= hb[12] * (hb[11] - std::abs (h));
                    auto cPrev = hb[3];
                    hb[3] = car;

                    // The band bank runs on every second sample.
                    if (((phase + i) & 1) == 0)
                    {
                        auto o = h + hb[9] - 2.0f * hb[8];
                        hb[9] = hb[8];
                        hb[8] = h;
                        auto t = car + hb[5] - 2.0f * hb[4];
                        hb[5] = hb[4];
                        hb[4] = car;

                        sum = 0.0f;
                        for (int j = 1; j < bands; ++j)
                        {
                            auto* v = records[j];
                            auto y2 = resonate (resonate (t, v[0], v[1], v + 3), v[2], v[1], v + 5);
                            auto z2 = resonate (resonate (o, v[0], v[1], v + 7), v[2], v[1], v + 9);
                            v[11] -= v[12] * (v[11] - std::abs (z2));
                            sum += y2 * v[11];
                        }
                    }

                    out = gain * sum + hb[11] * (thru * h + high * (car - cPrev));
                    left[i] = right[i] = out;
                }

                heldSum = sum;
                phase = (phase + n) % 2;
                if (std::abs (hb[11]) < 1.0e-10f)
                    hb[11] = 0.0f;
                for (int j = 1; j < bands; ++j)
                    if (std::abs (records[j][3]) < 1.0e-10f || std::abs (records[j][7]) < 1.0e-10f)
                        std::fill (records[j] + 3, records[j] + 12, 0.0f);

                // An unstable state recovers by starting afresh.
                if (! (std::abs (out) <= 10.0f))
                    clearState();
            }

            Record records[16] {};
            bool swap = true;
            int bands = 0, phase = 0;
            float heldSum = 0.0f, gain = 0.0f, thru = 0.0f, high = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaVocoder()
    {
        return std::make_unique<Vocoder>();
    }
}
