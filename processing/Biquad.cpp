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

        if (sampleRate <= 0.0 || frequency <= 0.0 || q <= 0.0 || t < 1 || t > 7
            || ! std::isfinite (sampleRate) || ! std::isfinite (frequency) || ! std::isfinite (q)
            || ! std::isfinite (gainDb))
        {
            b0 = 1.0;
            b1 = b2 = a1 = a2 = 0.0;
            return;
        }

        const double A = std::pow (10.0, gainDb / 40.0);
        const double f0 = std::min (frequency, 0.475 * sampleRate);
        const double w = 2.0 * std::numbers::pi * f0 / sampleRate;
        const double c = std::cos (w);
        const double s = std::sin (w);
        const double alpha = s / (2.0 * q);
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
            z1 = z2 + b1 * x - a1 * y;
            z2 = b2 * x - a2 * y;
            samples[i] = static_cast<float> (y);
        }

        // Decaying tails must not fall into denormals.
        s1 = std::abs (z1) < 1.0e-20 ? 0.0 : z1;
        s2 = std::abs (z2) < 1.0e-20 ? 0.0 : z2;
    }

    double Biquad::getMagnitudeDb (double frequency, double sampleRate) const
    {
        const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
        const std::complex<double> z1 = std::polar (1.0, -w);
        const std::complex<double> z2 = z1 * z1;
        const auto h = (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
        return 20.0 * std::log10 (std::max (std::abs (h), 1.0e-12));
    }
}
