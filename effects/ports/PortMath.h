#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

/** Small pieces of arithmetic that several ports share, each in the precision the ports
    were tuned in (single precision unless a name says otherwise). */
namespace varn::portmath
{
    /** 10^(dB/20), or 0 at -100 dB and below. */
    inline float dbGain (float db) noexcept
    {
        return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
    }

    /** The one-pole coefficient of a frequency at a rate (the resonant-coefficient rule).
        The constants are the single-precision ones the rule was tuned with, but the arithmetic
        is double: in single precision 2 - 1.996 cos (w) cancels at low frequencies and high
        rates (25 Hz at 192 kHz came out 0.9999962 instead of 0.998119 and passed DC). */
    inline float resonantCoefficient (float hz, double rate) noexcept
    {
        const double scale = 1.9960021f, offset = 1.598338e-5f, divisor = -0.003997922f;
        const auto k = 2.0 - scale * std::cos ((double) (0.647f * hz) / rate);
        const auto radicand = std::max (0.0, k * k - offset);
        return (float) ((std::sqrt (radicand) - k) / divisor);
    }

    /** The time a one-pole coefficient 1 - x stands for, -k / (rate * log10 (1 - x)), in double
        precision: the units follow k (301030.1 gives microseconds, 301.0301 milliseconds). */
    inline double timeOf (double x, double k, double rate) noexcept
    {
        return -k / (rate * std::log10 (1.0 - x));
    }

    /** The inverse of `timeOf`: the x whose time is t (t held at 1e-6 or more), as a float
        raised to 1e-9, so that its logarithm stays finite. */
    inline float coefficientOfTime (double t, double k, double rate) noexcept
    {
        const auto z = (float) (1.0 - std::pow (10.0, -k / (std::max (t, 1e-6) * rate)));
        return std::max (z, 1e-9f);
    }

    /** fmod (x, period) for a phase that has just advanced: the subtraction is exact where it
        applies (period <= x < 2 period), so the result is bit for bit the same, without the
        cost of a division on every sample. */
    inline float wrapPhase (float x, float period) noexcept
    {
        if (x >= 0.0f && x < period)
            return x;
        if (x >= period && x < 2.0f * period)
            return x - period;
        return std::fmod (x, period);
    }

    /** A text of the integer part (truncated toward zero); a value past any integer a text
        could show is written as it is rather than cast. */
    inline juce::String truncated (double v)
    {
        if (! (std::abs (v) < 1.0e15))
            return juce::String (v);
        return juce::String ((juce::int64) v);
    }

    /** A text of the nearest integer (halves away from zero). */
    inline juce::String nearest (double v)
    {
        return truncated (std::round (v));
    }
}
