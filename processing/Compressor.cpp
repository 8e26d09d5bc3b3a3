/*
 * Turns peaks above a threshold into a falling gain. Preparation converts decibels and
 * milliseconds into the linear gains and per-sample coefficients that the block loop reads. One
 * envelope per channel carries over between blocks, and the loudest envelope sets one gain for the
 * whole frame.
 */
#include "processing/Compressor.h"

#include <algorithm>
#include <cmath>

namespace varn
{
    namespace
    {
        // The share of the remaining gap closed per sample, chosen so that a quarter of a step is
        // left after ms: 10 ms at 48 kHz is 480 samples, and 480 steps of 2^(-2/480) leave 1/4. A
        // result of 1 makes the envelope follow at once.
        float timeCoefficient (float ms, double sampleRate)
        {
            if (ms <= 0.0f || sampleRate <= 0.0)
                return 1.0f;

            return 1.0f - std::pow (2.0f, -2.0f / (ms * 0.001f * static_cast<float> (sampleRate)));
        }

        float dbToGain (float db)
        {
            return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
        }
    }

    void Compressor::prepare (const Settings& s, double sampleRate, int numChannels)
    {
        settings = s;
        settings.threshold = std::min (settings.threshold, 0.0f);
        settings.ratio = std::max (settings.ratio, 1.0f);

        attackCoefficient = timeCoefficient (settings.attack, sampleRate);
        releaseCoefficient = timeCoefficient (settings.release, sampleRate);
        thresholdLinear = dbToGain (settings.threshold);

        // Gives back half the reduction of a 0 dB level: -20 dB at 4:1 takes off 15 dB there, so
        // 7.5 dB is added.
        makeupDb = settings.autoMakeup ? (1.0f - 1.0f / settings.ratio) * settings.threshold * -0.5f
                                       : settings.makeup;
        makeupLinear = dbToGain (makeupDb);

        // The minimum width keeps the knee's edges apart, since getGainForLevel divides by their
        // distance.
        const float width = settings.softKnee ? std::max (settings.kneeWidth, 0.1f) : 0.0f;
        kneeLower = std::pow (10.0f, (settings.threshold - width) / 20.0f);
        kneeUpper = std::pow (10.0f, (settings.threshold + width) / 20.0f);
        // The ramp's drop at the upper edge, where it meets the power curve without a jump: 4 dB
        // over at 4:1 is -3 dB, a depth of about 0.29.
        kneeDepth = settings.softKnee && thresholdLinear > 0.0f
                        ? 1.0f - std::pow (kneeUpper / thresholdLinear, 1.0f / settings.ratio - 1.0f)
                        : 0.0f;

        envelopes.assign (static_cast<size_t> (std::max (numChannels, 1)), 0.0f);
    }

    void Compressor::reset()
    {
        std::fill (envelopes.begin(), envelopes.end(), 0.0f);
    }

    float Compressor::getGainForLevel (float level) const
    {
        // A threshold at or below -100 dB reads as "compress everything": guard the division.
        const float reference = std::max (thresholdLinear, 1.0e-5f);
        const float exponent = 1.0f / settings.ratio - 1.0f;

        if (settings.softKnee)
        {
            if (level > kneeUpper)
                return std::pow (level / reference, exponent);

            if (level > kneeLower)
                return 1.0f - (level - kneeLower) / (kneeUpper - kneeLower) * kneeDepth;

            return 1.0f;
        }

        return level > thresholdLinear ? std::pow (level / reference, exponent) : 1.0f;
    }

    void Compressor::process (juce::AudioBuffer<float>& buffer, int count)
    {
        const int channels = buffer.getNumChannels();
        // Channels beyond those prepared still get the gain but have no say in it.
        const int detected = std::min (channels, static_cast<int> (envelopes.size()));
        count = std::min (count, buffer.getNumSamples());

        auto* const* data = buffer.getArrayOfWritePointers();

        for (int i = 0; i < count; ++i)
        {
            float level = 0.0f;

            for (int c = 0; c < detected; ++c)
            {
                const float x = std::abs (data[c][i]);
                float& e = envelopes[static_cast<size_t> (c)];
                e += (e <= x ? attackCoefficient : releaseCoefficient) * (x - e);
                level = std::max (level, e);
            }

            const float gain = getGainForLevel (level) * makeupLinear;

            for (int c = 0; c < channels; ++c)
                data[c][i] *= gain;
        }

        // Keeps envelopes that decay in silence from shrinking into denormal floats, which can be
        // slow to compute with.
        for (auto& e : envelopes)
            if (e < 1.0e-20f)
                e = 0.0f;
    }
}
