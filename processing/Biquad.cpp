/*
 * Designs and runs second-order filter sections. setParameters turns a type, frequency, q and gain
 * into five coefficients, which process, processCascade and getMagnitudeDb then read. The two
 * processing paths also carry s1 and s2 from one call to the next, so a stream can be filtered in
 * blocks of any length. processCascade uses a cascade instance with fixed loop sizes for one to
 * six sections and falls back to process for more.
 */
#include "processing/Biquad.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace varn
{
    void Biquad::setParameters (Type type, double sampleRate, double frequency, double q, double gainDb)
    {
        const auto t = static_cast<int> (type);

        // The comparisons are false for NaN and let it through, so isfinite has to catch it along
        // with infinity. A type of none or a value outside the enum ends here too.
        if (sampleRate <= 0.0 || frequency <= 0.0 || q <= 0.0 || t < 1 || t > 7
            || ! std::isfinite (sampleRate) || ! std::isfinite (frequency) || ! std::isfinite (q)
            || ! std::isfinite (gainDb))
        {
            // Only the coefficients change: s1 and s2 stay, and under the identity they drain into
            // the next two output samples.
            b0 = 1.0;
            b1 = b2 = a1 = a2 = 0.0;
            return;
        }

        // Dividing by 40 gives the square root of the linear gain. Peaking has A in the numerator
        // and 1 / A in the denominator, so its centre gain is A * A: 6 dB gives A = 1.41 and a
        // gain of 2.00.
        const double A = std::pow (10.0, gainDb / 40.0);
        // Keeps w below pi, where s would reach zero and alpha with it: at 44100 Hz the limit is
        // 20947.5 Hz.
        const double f0 = std::min (frequency, 0.475 * sampleRate);
        const double w = 2.0 * std::numbers::pi * f0 / sampleRate;
        const double c = std::cos (w);
        const double s = std::sin (w);
        const double alpha = s / (2.0 * q);
        // Used by the shelves only. A steep slope with a large gain makes the term negative: A = 2
        // and q = 10 give 0.5 - 1 = -0.5, which becomes 0 before the root.
        const double beta = s * std::sqrt (std::max (0.0, (A * A + 1.0) / q - (A - 1.0) * (A - 1.0)));

        double n0 = 1, n1 = 0, n2 = 0, d0 = 1, d1 = 0, d2 = 0;

        switch (type)
        {
            case Type::peaking:
                n0 = 1.0 + alpha * A;  n1 = -2.0 * c;  n2 = 1.0 - alpha * A;
                d0 = 1.0 + alpha / A;  d1 = -2.0 * c;  d2 = 1.0 - alpha / A;
                break;
            case Type::lowShelf:
                n0 = A * ((A + 1.0) - (A - 1.0) * c + beta);
                n1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
                n2 = A * ((A + 1.0) - (A - 1.0) * c - beta);
                d0 = (A + 1.0) + (A - 1.0) * c + beta;
                d1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
                d2 = (A + 1.0) + (A - 1.0) * c - beta;
                break;
            // The low shelf with the sign of c flipped and n1 and d1 negated, which mirrors it in
            // frequency.
            case Type::highShelf:
                n0 = A * ((A + 1.0) + (A - 1.0) * c + beta);
                n1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
                n2 = A * ((A + 1.0) + (A - 1.0) * c - beta);
                d0 = (A + 1.0) - (A - 1.0) * c + beta;
                d1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
                d2 = (A + 1.0) - (A - 1.0) * c - beta;
                break;
            case Type::lowPass:
                n0 = (1.0 - c) / 2.0;  n1 = 1.0 - c;  n2 = (1.0 - c) / 2.0;
                d0 = 1.0 + alpha;  d1 = -2.0 * c;  d2 = 1.0 - alpha;
                break;
            case Type::highPass:
                n0 = (1.0 + c) / 2.0;  n1 = -(1.0 + c);  n2 = (1.0 + c) / 2.0;
                d0 = 1.0 + alpha;  d1 = -2.0 * c;  d2 = 1.0 - alpha;
                break;
            // The gain at f0 is 1 whatever q is.
            case Type::bandPass:
                n0 = alpha;  n1 = 0.0;  n2 = -alpha;
                d0 = 1.0 + alpha;  d1 = -2.0 * c;  d2 = 1.0 - alpha;
                break;
            case Type::notch:
                n0 = 1.0;  n1 = -2.0 * c;  n2 = 1.0;
                d0 = 1.0 + alpha;  d1 = -2.0 * c;  d2 = 1.0 - alpha;
                break;
            case Type::none:
                break;
        }

        // process and getMagnitudeDb take the leading denominator coefficient as 1, so everything
        // is divided by d0.
        b0 = n0 / d0;
        b1 = n1 / d0;
        b2 = n2 / d0;
        a1 = d1 / d0;
        a2 = d2 / d0;
    }

    void Biquad::process (float* samples, int count) noexcept
    {
        double z1 = s1, z2 = s2;

        for (int i = 0; i < count; ++i)
        {
            const double x = samples[i];
            const double y = b0 * x + z1;
            // Feeds back the unrounded y; only the stored sample is rounded to float.
            z1 = z2 + b1 * x - a1 * y;
            z2 = b2 * x - a2 * y;
            samples[i] = static_cast<float> (y);
        }

        // Decaying tails must not fall into denormals.
        s1 = std::abs (z1) < 1.0e-20 ? 0.0 : z1;
        s2 = std::abs (z2) < 1.0e-20 ? 0.0 : z2;
    }

    namespace
    {
        // One sample through every section before the next sample: the sections' recursions
        // then overlap in the processor instead of running one after another.
        template <int numSections, int numChannels>
        void cascade (Biquad* const* sections, float* const* channels, int count) noexcept
        {
            constexpr int n = numSections * numChannels;
            double b0[n], b1[n], b2[n], a1[n], a2[n], z1[n], z2[n];
            for (int k = 0; k < n; ++k)
            {
                const auto& s = *sections[k];
                // Each slot works on its own copy of the state, so the pointers must name distinct
                // sections; one listed twice would keep just the state of its last slot.
                b0[k] = s.b0; b1[k] = s.b1; b2[k] = s.b2; a1[k] = s.a1; a2[k] = s.a2;
                z1[k] = s.s1; z2[k] = s.s2;
            }

            for (int i = 0; i < count; ++i)
            {
                for (int c = 0; c < numChannels; ++c)
                {
                    // Held as float so that each section gets the rounded output of the one
                    // before, as separate process calls would give it.
                    float sample = channels[c][i];
                    for (int j = 0; j < numSections; ++j)
                    {
                        const int k = c * numSections + j;
                        const double x = sample;
                        const double y = b0[k] * x + z1[k];
                        z1[k] = z2[k] + b1[k] * x - a1[k] * y;
                        z2[k] = b2[k] * x - a2[k] * y;
                        sample = static_cast<float> (y);
                    }
                    channels[c][i] = sample;
                }
            }

            for (int k = 0; k < n; ++k)
            {
                sections[k]->s1 = std::abs (z1[k]) < 1.0e-20 ? 0.0 : z1[k];
                sections[k]->s2 = std::abs (z2[k]) < 1.0e-20 ? 0.0 : z2[k];
            }
        }
    }

    void Biquad::processCascade (Biquad* const* sections, int numSections, float* samples, int count) noexcept
    {
        processCascade (sections, numSections, &samples, 1, count);
    }

    void Biquad::processCascade (Biquad* const* sections, int numSections, float* const* channels, int numChannels,
                                 int count) noexcept
    {
        // Two channels at a time, each with its own sections; the others one by one.
        if (numSections >= 1 && numSections <= 6)
        {
            // c outlives the loop to mark a leftover channel: 5 channels run as 0 and 1, 2 and 3,
            // then 4 alone.
            int c = 0;
            for (; c + 1 < numChannels; c += 2)
            {
                auto* const* s = sections + c * numSections;
                switch (numSections)
                {
                    case 1: cascade<1, 2> (s, channels + c, count); break;
                    case 2: cascade<2, 2> (s, channels + c, count); break;
                    case 3: cascade<3, 2> (s, channels + c, count); break;
                    case 4: cascade<4, 2> (s, channels + c, count); break;
                    case 5: cascade<5, 2> (s, channels + c, count); break;
                    default: cascade<6, 2> (s, channels + c, count); break;
                }
            }
            if (c < numChannels)
            {
                auto* const* s = sections + c * numSections;
                switch (numSections)
                {
                    case 1: cascade<1, 1> (s, channels + c, count); break;
                    case 2: cascade<2, 1> (s, channels + c, count); break;
                    case 3: cascade<3, 1> (s, channels + c, count); break;
                    case 4: cascade<4, 1> (s, channels + c, count); break;
                    case 5: cascade<5, 1> (s, channels + c, count); break;
                    default: cascade<6, 1> (s, channels + c, count); break;
                }
            }
            return;
        }

        // Reached with more than six sections; with none, the samples stay as they are.
        for (int c = 0; c < numChannels; ++c)
            for (int k = 0; k < numSections; ++k)
                sections[c * numSections + k]->process (channels[c], count);
    }

    double Biquad::getMagnitudeDb (double frequency, double sampleRate) const
    {
        const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
        const std::complex<double> z1 = std::polar (1.0, -w);
        const std::complex<double> z2 = z1 * z1;
        const auto h = (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
        // The floor keeps log10 away from zero, as at the centre of a notch.
        return 20.0 * std::log10 (std::max (std::abs (h), 1.0e-12));
    }
}
