#pragma once

#include <cmath>

namespace varn
{
    /** The rate of the mono signal every music analyser reads; the session converts the
        file to it, so the analysers' fixed frame sizes mean the same at every file rate. */
    inline constexpr int analysisSampleRate = 44100;

    /** A frame quieter than this (RMS, -80 dBFS) is silence: 16-bit dither stays below it. */
    inline constexpr double silenceLevel = 1.0e-4;

    inline double rmsOf (const double* samples, int count)
    {
        double sum = 0.0;
        for (int i = 0; i < count; ++i)
            sum += samples[i] * samples[i];
        return count > 0 ? std::sqrt (sum / count) : 0.0;
    }
}
