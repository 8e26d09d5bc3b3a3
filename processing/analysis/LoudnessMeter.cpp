/*
 * Measures loudness as audio streams in: each channel passes through two filter stages, and the
 * weighted squares gather in a running sum until a 100 ms step is full and its mean power is
 * stored. The integrated and short-term figures are worked out from the stored steps on request,
 * so a step still filling counts in neither. Filter state, frame count and sum carry over between
 * calls, which keeps the step borders independent of how the audio is cut into buffers.
 */
#include "processing/analysis/LoudnessMeter.h"

#include "document/Speakers.h"

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        constexpr float noLoudness = -144.0f;

        using loudness::Stage;
        using loudness::ChannelFilter;

        ChannelFilter makeKWeighting (double fs)
        {
            ChannelFilter f;

            {
                // The constant is pi times a corner of about 1682 Hz; the tangent prewarps it for
                // the bilinear transform, so the filter keeps its corner at other sample rates.
                const double K = std::tan (5284.078578647628 / fs);
                const double Vh = 1.5848647011308556;
                const double Vb = 1.2587209302325617;
                const double Q = 0.7071752369554196;
                const double a0 = 1.0 + K / Q + K * K;
                f.shelf.b0 = (Vh + Vb * K / Q + K * K) / a0;
                f.shelf.b1 = 2.0 * (K * K - Vh) / a0;
                f.shelf.b2 = (Vh - Vb * K / Q + K * K) / a0;
                f.shelf.a1 = 2.0 * (K * K - 1.0) / a0;
                f.shelf.a2 = (1.0 - K / Q + K * K) / a0;
            }

            {
                const double K = std::tan (119.8061151453059 / fs);
                const double Q = 0.5003270373238773;
                const double a0 = 1.0 + K / Q + K * K;
                // filterChunkPair has this 1, -2, 1 numerator written into its arithmetic, while
                // filterChunk reads it from here. A change made only here would make paired
                // channels differ from a channel filtered alone.
                f.highPass.b0 = 1.0;
                f.highPass.b1 = -2.0;
                f.highPass.b2 = 1.0;
                f.highPass.a1 = 2.0 * (K * K - 1.0) / a0;
                f.highPass.a2 = (1.0 - K / Q + K * K) / a0;
            }

            return f;
        }

        // The power must be above zero, since the logarithm of zero is minus infinity; callers
        // test for that first. A power of 1.0 gives -0.691.
        double loudnessOf (double power)
        {
            return 10.0 * std::log10 (power) - 0.691;
        }

        // Runs both K-weighting stages over one channel's chunk and returns the sum of the
        // squared output. The state lives in registers for the length of the chunk.
        double filterChunk (ChannelFilter& f, const float* x, int n)
        {
            const Stage p = f.shelf, q = f.highPass;
            double p1 = p.s1, p2 = p.s2, q1 = q.s1, q2 = q.s2;
            double sum = 0.0;

            for (int i = 0; i < n; ++i)
            {
                const double in = x[i];
                const double y = p.b0 * in + p1;
                // The first state takes the second one's old value, so these two updates cannot
                // change places.
                p1 = p2 + p.b1 * in - p.a1 * y;
                p2 = p.b2 * in - p.a2 * y;

                const double z = q.b0 * y + q1;
                q1 = q2 + q.b1 * y - q.a1 * z;
                q2 = q.b2 * y - q.a2 * z;

                sum += z * z;
            }

            f.shelf.s1 = p1;  f.shelf.s2 = p2;
            f.highPass.s1 = q1;  f.highPass.s2 = q2;
            return sum;
        }
    }

    //==============================================================================
    LoudnessMeter::LoudnessMeter (int numChannels, double rate)
        : impl (std::make_unique<Impl>())
    {
        impl->channels = std::max (numChannels, 0);
        impl->sampleRate = rate;
        // At least one frame per step, because process cuts its chunks to the room left in the
        // step and would never advance with a length of zero.
        impl->stepLength = std::max (1, static_cast<int> (std::lround (0.1 * rate)));
        impl->weights = channelWeights (impl->channels, {});
        // A rate of zero would put NaN into the coefficients, hence the stand-by rate. Every
        // channel starts with the same filter and cleared state.
        impl->filters.assign ((size_t) impl->channels, makeKWeighting (rate > 0.0 ? rate : 48000.0));
    }

    LoudnessMeter::~LoudnessMeter() = default;

    std::vector<double> LoudnessMeter::channelWeights (int numChannels, const juce::StringArray& names)
    {
        using CT = juce::AudioChannelSet::ChannelType;
        auto types = Speakers::fromNames (names, std::max (numChannels, 0));

        // The fallback order gives the weights 1, 1, 1, 0, 1.41, 1.41.
        if (numChannels == 6 && ! Speakers::isLayout (types))
            types = Speakers::standardFor (6);

        std::vector<double> weights;

        for (auto t : types)
        {
            switch (t)
            {
                // A zero is stored rather than the channel skipped, because weights are looked up
                // by channel index.
                case CT::LFE:
                    weights.push_back (0.0);
                    break;
                case CT::leftSurround: case CT::rightSurround:
                case CT::leftSurroundSide: case CT::rightSurroundSide:
                case CT::leftSurroundRear: case CT::rightSurroundRear:
                    weights.push_back (1.41);
                    break;
                default:
                    weights.push_back (1.0);
                    break;
            }
        }

        return weights;
    }

    void LoudnessMeter::setSpeakers (const juce::StringArray& names)
    {
        // Steps already closed, and the part already summed of the current one, keep the old
        // weights, so call this before the first audio for one consistent measurement.
        impl->weights = channelWeights (impl->channels, names);
    }

    void LoudnessMeter::process (const juce::AudioBuffer<float>& buffer, int numFrames)
    {
        auto& m = *impl;
        numFrames = std::min (numFrames, buffer.getNumSamples());

        if (numFrames <= 0 || m.channels == 0)
        {
            // Frames without channels still advance the clock.
            for (int i = 0; i < numFrames; ++i)
            {
                ++m.count;
                m.closeStepIfFull();
            }
            return;
        }

        if ((int) m.silence.size() < m.stepLength && buffer.getNumChannels() < m.channels)
            m.silence.assign ((size_t) m.stepLength, 0.0f);

        // The offset is ignored for a missing channel: a chunk is never longer than a step, so
        // reading the zeros from their start stays within them.
        const auto channelData = [&] (int c, int offset) -> const float*
        {
            return c < buffer.getNumChannels() ? buffer.getReadPointer (c, offset) : m.silence.data();
        };

        int done = 0;

        while (done < numFrames)
        {
            // A chunk stops at the step's border. With 4800-frame steps and 4700 frames already
            // counted, a 512-frame buffer is handled as 100 and then 412 frames.
            const int n = std::min (numFrames - done, m.stepLength - m.count);
            int c = 0;

            // Channels go through in twos, and an odd last one goes alone below: five channels run
            // as 0 with 1, 2 with 3, then 4.
            for (; c + 1 < m.channels; c += 2)
            {
                double a = 0.0, b = 0.0;
                auto nothing = [] (int) {};
                filterChunkPair (m.filters[(size_t) c], m.filters[(size_t) c + 1],
                                 channelData (c, done), channelData (c + 1, done), n, a, b, nothing, 0);
                m.sum += m.weights[(size_t) c] * a + m.weights[(size_t) c + 1] * b;
            }

            if (c < m.channels)
                m.sum += m.weights[(size_t) c] * filterChunk (m.filters[(size_t) c], channelData (c, done), n);

            m.count += n;
            done += n;

            m.closeStepIfFull();
        }
    }

    float LoudnessMeter::getIntegrated() const
    {
        const auto& steps = impl->stepPowers;

        if (steps.size() < 4)
            return noLoudness;

        std::vector<double> blocks;
        blocks.reserve (steps.size() - 3);

        // Each block averages four steps and starts one step after the last, so ten steps give
        // seven blocks. Powers are averaged here, not decibels.
        for (size_t i = 0; i + 4 <= steps.size(); ++i)
            blocks.push_back ((steps[i] + steps[i + 1] + steps[i + 2] + steps[i + 3]) * 0.25);

        const auto blockLoudness = [] (double z) { return z > 0.0 ? loudnessOf (z) : (double) noLoudness; };

        double absoluteSum = 0.0;
        size_t absoluteCount = 0;

        for (auto z : blocks)
            if (z > 0.0 && blockLoudness (z) > -70.0)
            {
                absoluteSum += z;
                ++absoluteCount;
            }

        if (absoluteCount == 0 || absoluteSum <= 0.0)
            return noLoudness;

        // The threshold comes from the mean power of the blocks that passed the absolute gate.
        // With one block at -20 and one at -60, that mean is about -23 and the threshold about
        // -33, so only the first block counts and the result is -20.
        const double relativeThreshold = loudnessOf (absoluteSum / (double) absoluteCount) - 10.0;

        // A block must pass both gates: with very quiet programme the relative threshold
        // can lie below the absolute one.
        double gatedSum = 0.0;
        size_t gatedCount = 0;

        for (auto z : blocks)
        {
            const double l = blockLoudness (z);

            if (l > relativeThreshold && l > -70.0)
            {
                gatedSum += z;
                ++gatedCount;
            }
        }

        if (gatedCount == 0 || gatedSum <= 0.0)
            return noLoudness;

        return static_cast<float> (loudnessOf (gatedSum / (double) gatedCount));
    }

    float LoudnessMeter::getMaxShortTerm() const
    {
        const auto& steps = impl->stepPowers;
        const size_t n = steps.size();
        double best = 0.0;

        if (n >= 30)
        {
            double window = 0.0;

            for (size_t i = 0; i < 30; ++i)
                window += steps[i];

            best = window;

            // The window slides by adding the newest step and taking off the one 30 back, which
            // avoids summing 30 values each time. With 35 steps, six windows are compared.
            for (size_t i = 30; i < n; ++i)
            {
                window += steps[i] - steps[i - 30];
                best = std::max (best, window);
            }

            best /= 30.0;
        }
        else if (n > 0)
        {
            for (auto p : steps)
                best += p;

            best /= (double) n;
        }

        return best > 0.0 ? static_cast<float> (loudnessOf (best)) : noLoudness;
    }

    const std::vector<double>& LoudnessMeter::getWeights() const { return impl->weights; }
    const std::vector<double>& LoudnessMeter::getStepPowers() const { return impl->stepPowers; }
}
