/*
 * Adds reverberation by sending a mono mix of the input through one tank per channel, each made of
 * eight damped feedback combs in parallel and then four allpasses in series. prepare must come
 * first, since it sizes the delay lines that processTank indexes. process mixes the tank outputs
 * with the dry signal, and the lines carry the tail from block to block.
 */
#include "processing/Reverb.h"

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        // Delays in samples at 44100 Hz; scaledLength converts them, so 1116 becomes 1215 at 48000
        // Hz. Each further channel first adds stereoSpread, giving 1139 for the second.
        constexpr int combLengths[8] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
        constexpr int allpassLengths[4] = { 556, 441, 341, 225 };
        constexpr int stereoSpread = 23;

        int scaledLength (int base, double sampleRate)
        {
            return std::max (1, static_cast<int> (std::lround (base * sampleRate / 44100.0)));
        }
    }

    void Reverb::prepare (const Settings& s, double sampleRate, int numChannels)
    {
        settings = s;
        // Runs from 0.7 to 0.98. It has to stay below 1 for the combs to die away; a room size of
        // 0.5 gives 0.84.
        feedback = s.roomSize < 0.0f ? 0.7f : 0.7f + 0.28f * std::min (s.roomSize, 1.0f);
        damp1 = 0.4f * std::clamp (s.damping, 0.0f, 1.0f);
        // The two weights add up to 1, so the damping filter passes a steady level unchanged.
        damp2 = 1.0f - damp1;

        if (sampleRate <= 0.0)
            sampleRate = 44100.0;

        tanks.assign (static_cast<size_t> (std::max (numChannels, 1)), Tank {});

        for (size_t i = 0; i < tanks.size(); ++i)
        {
            const int spread = stereoSpread * static_cast<int> (i);

            for (size_t k = 0; k < 8; ++k)
                tanks[i].combs[k].buffer.assign ((size_t) scaledLength (combLengths[k] + spread, sampleRate), 0.0f);

            for (size_t k = 0; k < 4; ++k)
                tanks[i].allpasses[k].buffer.assign ((size_t) scaledLength (allpassLengths[k] + spread, sampleRate), 0.0f);
        }

        outputs.assign (tanks.size(), 0.0f);
    }

    void Reverb::reset()
    {
        for (auto& tank : tanks)
        {
            for (auto& comb : tank.combs)
            {
                std::fill (comb.buffer.begin(), comb.buffer.end(), 0.0f);
                comb.store = 0.0f;
            }

            for (auto& allpass : tank.allpasses)
                std::fill (allpass.buffer.begin(), allpass.buffer.end(), 0.0f);
        }
    }

    float Reverb::processTank (Tank& tank, float input)
    {
        float sum = 0.0f;

        for (auto& comb : tank.combs)
        {
            const float out = comb.buffer[(size_t) comb.position];
            // A one-pole low-pass inside the loop, so highs fade faster than lows with each trip.
            // The sum below gets the delayed sample before damping.
            comb.store = out * damp2 + comb.store * damp1;
            comb.buffer[(size_t) comb.position] = input + comb.store * feedback;

            if (++comb.position >= (int) comb.buffer.size())
                comb.position = 0;

            sum += out;
        }

        for (auto& allpass : tank.allpasses)
        {
            const float b = allpass.buffer[(size_t) allpass.position];
            // A lone 1 on an empty line comes out as -1 at once, then as 1, 0.5, 0.25 and so on,
            // one line length apart.
            allpass.buffer[(size_t) allpass.position] = b * 0.5f + sum;
            sum = b - sum;

            if (++allpass.position >= (int) allpass.buffer.size())
                allpass.position = 0;
        }

        return sum;
    }

    void Reverb::process (juce::AudioBuffer<float>& buffer, int count)
    {
        // Channels beyond the tanks are left as they are, without even the dry gain; before
        // prepare there are no tanks and nothing happens.
        const int n = std::min (buffer.getNumChannels(), static_cast<int> (tanks.size()));

        if (n <= 0)
            return;

        count = std::min (count, buffer.getNumSamples());

        const float w = std::clamp (settings.width, 0.0f, 1.0f);
        const float wet = settings.wet * 2.2f;
        // wet1 and wet2 add up to wet. Width 1 keeps each channel to its own tank; width 0 gives
        // both channels half of each, which is mono.
        const float wet1 = wet * (w / 2.0f + 0.5f);
        const float wet2 = wet * (1.0f - w) / 2.0f;
        const float inputScale = 0.03f / static_cast<float> (n);
        auto* const* data = buffer.getArrayOfWritePointers();

        for (int i = 0; i < count; ++i)
        {
            float sum = 0.0f;

            for (int c = 0; c < n; ++c)
                sum += data[c][i];

            const float input = sum * inputScale;

            // All tanks run before a channel is written, because each channel of a pair also takes
            // the other's output.
            for (int c = 0; c < n; ++c)
                outputs[(size_t) c] = processTank (tanks[(size_t) c], input);

            for (int c = 0; c < n; ++c)
            {
                const float r = n == 2 ? outputs[(size_t) c] * wet1 + outputs[(size_t) (1 - c)] * wet2
                                       : outputs[(size_t) c] * wet;
                data[c][i] = data[c][i] * settings.dry + r;
            }
        }

        // A fading store would otherwise sink towards denormal numbers, which many processors
        // handle very slowly.
        for (auto& tank : tanks)
            for (auto& comb : tank.combs)
                if (std::abs (comb.store) < 1.0e-20f)
                    comb.store = 0.0f;
    }
}
