/*
 * Records the input from each hit onward and plays the same buffer back, at a lower speed, while
 * it is still being filled. A hit sets position to 0; from then on position is the write index,
 * the clock for the hold time and, times ratio, the read index. Since ratio is at most 1, reading
 * never overtakes writing. Once position passes the end of the buffer, only the dry signal is left
 * until the next hit. update() derives the factors that process() applies.
 */
#include "effects/ports/MdaPlugin.h"

#include <vector>

namespace varn
{
    namespace
    {
        constexpr int recordingLength = 22050;

        // The result runs from 441 samples at 0 to 11466 at 1. That is below recordingLength, so
        // an idle voice is past its hold time and can be hit again. The default 0.45 gives 4961 +
        // 441 = 5402.
        int holdSamples (float x) noexcept
        {
            return (int) (x * 11025.0f) + 441;
        }

        /** A drum re-pitcher: each hit restarts a half-second recording that plays back slowed
            down under a decaying or swelling envelope. */
        class RePsycho final : public MdaPlugin
        {
        public:
            explicit RePsycho (SampleRateCell cell)
                : MdaPlugin ("mda RePsycho!", "Pitch Shift", createLayout (cell), cell),
                  recordingL ((size_t) recordingLength, 0.0f),
                  recordingR ((size_t) recordingLength, 0.0f)
            {
            }

            static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (SampleRateCell cell)
            {
                auto rateOf = [cell] { return cell->load (std::memory_order_acquire); };

                juce::AudioProcessorValueTreeState::ParameterLayout layout;
                layout.add (number ("tune", "Tune", -24.0f, 0.0f, 0.0f, "semitones", 0));
                layout.add (number ("fine", "Fine", -99.0f, 0.0f, 0.0f, "cents", 0));
                layout.add (number ("decay", "Decay", -50.0f, 50.0f, 0.0f, "%", 0));
                layout.add (number ("thresh", "Threshold", -30.0f, 0.0f, -12.0f, "dB", 1));
                layout.add (shown ("hold", "Hold", 0.45f, "ms", [rateOf] (float x) {
                    // The hold is a fixed number of samples at every rate, so its length in time
                    // depends on the rate: 5402 samples show as 122 ms at 44.1 kHz.
                    return juce::String ((int) (holdSamples (x) * 1000.0 / rateOf()));
                }));
                layout.add (number ("mix", "Mix", 0.0f, 100.0f, 100.0f, "%", 0));
                layout.add (choice ("quality", "Quality", { "Low", "High" }, 0));
                return layout;
            }

        private:
            enum { tune, fine, decay, thresh, hold, mix, quality };

            void update() override
            {
                holdTime = holdSamples (raw (hold));
                threshold = std::pow (10.0f, raw (thresh) / 20.0f);

                auto d = raw (decay) / 100.0f;
                // The fifth power keeps the sign of d, so negative settings decay and positive
                // ones swell. At -50 % the factor per sample is 1 - 0.025 * 0.03125, about
                // 0.99922.
                decayFactor = 1.0f + (d > 0.0f ? 0.003f : 0.025f) * d * d * d * d * d;

                auto semitones = (float) std::nearbyint (raw (tune)) + raw (fine) / 99.0f;
                // 0.60206 is twice log10 (2), so -12 semitones give 10^-0.30103, a ratio of 0.5.
                ratio = std::pow (10.0f, semitones * 0.60206f / 24.0f);

                auto m = raw (mix) / 100.0f;
                // Low quality records the sum of both channels, and the 0.5 turns it into their
                // mean; process() doubles the factor for high quality, which records each channel
                // by itself.
                wet = 0.5f * std::sqrt (m);
                dry = std::sqrt (1.0f - m);
                high = index (quality) == 1;
            }

            void resetState() override
            {
                std::fill (recordingL.begin(), recordingL.end(), 0.0f);
                std::fill (recordingR.begin(), recordingR.end(), 0.0f);
                position = recordingLength + 1; // idle until the first hit
                envelope = lastL = lastR = fadeL = fadeR = 0.0f;
            }

            void process (float* left, float* right, int n) override
            {
                auto* recL = recordingL.data();
                auto* recR = recordingR.data();
                const auto g = high ? 2.0f * wet : wet;
                const auto lastIndex = recordingLength - 1;

                for (int s = 0; s < n; ++s)
                {
                    auto l = left[s], r = right[s];
                    auto e = l + r;
                    float x;

                    // The signed sum is compared, and a running recording restarts only once
                    // position has passed holdTime.
                    if (e > threshold && position > holdTime)
                    {
                        envelope = 1.0f;
                        position = 0;
                        x = 0.0f;
                    }
                    else if (position > lastIndex)
                    {
                        envelope = 0.0f;
                        left[s] = dry * l;
                        right[s] = dry * r;
                        // Skipping the increment below keeps position just past the end, however
                        // long the idle stretch lasts.
                        continue;
                    }
                    else
                    {
                        // The fade weight grows by 1/80 per sample and is used for positions up to
                        // 79: it is 0.5 at position 40.
                        x = (float) position * 0.0125f;
                    }

                    if (high)
                    {
                        // The last played values are saved before they are overwritten below,
                        // because the new hit fades in from them.
                        if (position == 0)
                        {
                            fadeL = lastL;
                            fadeR = lastR;
                        }
                        // The write comes before the read because at a ratio of 1 both use the
                        // same index.
                        recL[position] = l;
                        recR[position] = r;

                        if (position > 79)
                        {
                            // At a ratio of 1 the partner of the last sample would be one past the end.
                            auto q = ratio * (float) position;
                            auto i = (int) q;
                            auto f = q - (float) i;
                            auto i2 = std::min (i + 1, lastIndex);
                            lastL = (1.0f - f) * recL[i] + f * recL[i2];
                            lastR = (1.0f - f) * recR[i] + f * recR[i2];
                        }
                        else
                        {
                            auto k = (int) (ratio * (float) position);
                            lastL = fadeL * (1.0f - x) + x * recL[k];
                            lastR = fadeR * (1.0f - x) + x * recR[k];
                        }
                    }
                    else
                    {
                        if (position == 0)
                            fadeL = lastL;
                        recL[position] = e;
                        // Low quality drops the fraction of the read index instead of
                        // interpolating.
                        auto played = recL[(int) (ratio * (float) position)];
                        lastL = position <= 79 ? fadeL * (1.0f - x) + x * played : played;
                        lastR = lastL;
                    }

                    ++position;
                    envelope *= decayFactor;

                    left[s] = dry * l + g * lastL * envelope;
                    right[s] = dry * r + g * lastR * envelope;
                }
            }

            std::vector<float> recordingL, recordingR;
            bool high = false;
            int holdTime = 0, position = recordingLength + 1;
            float threshold = 1.0f, decayFactor = 1.0f, ratio = 1.0f, wet = 0.0f, dry = 1.0f;
            float envelope = 0.0f, lastL = 0.0f, lastR = 0.0f, fadeL = 0.0f, fadeR = 0.0f;
        };
    }

    std::unique_ptr<MdaPlugin> createMdaRePsycho()
    {
        return std::make_unique<RePsycho> (MdaPlugin::makeSampleRateCell());
    }
}
