#pragma once

#include "effects/ports/PortMath.h"

namespace varn::portmath
{
    /** The three-band split of the three-band ports: three one-pole low-passes whose bands
        add up to the input. The two coefficients come from raw 0 to 1 settings. */
    struct Crossover
    {
        float fi1 = 0.0f, fo1 = 1.0f, fi2 = 0.0f, fo2 = 1.0f;
        float s2 = 0.0f, s1 = 0.0f, s3 = 0.0f;

        void setCoefficients (float lowMid, float midHigh) noexcept
        {
            fi1 = std::pow (10.0f, lowMid - 1.7f);
            fo1 = 1.0f - fi1;
            fi2 = std::pow (10.0f, midHigh - 1.05f);
            fo2 = 1.0f - fi2;
        }

        /** Splits u into low, mid and high. */
        void split (float u, float& low, float& mid, float& high) noexcept
        {
            s1 = fi2 * u + fo2 * s1;
            s2 = fi1 * s1 + fo1 * s2;
            s3 = fi1 * s2 + fo1 * s3;
            low = s3;
            mid = s1 - s3;
            high = u - s1;
        }

        void clear() noexcept { s1 = s2 = s3 = 0.0f; }

        /** The texts of the two crossover settings at a rate, in Hz. */
        static juce::String lowMidText (float v, double rate)
        {
            auto x = std::pow (10.0f, v - 1.7f);
            return truncated (x * (float) rate * (0.098f + 0.09f * x + 0.5f * std::pow (x, 8.2f)));
        }

        static juce::String midHighText (float v, double rate)
        {
            auto x = std::pow (10.0f, v - 1.05f);
            return truncated (x * (float) rate * (0.015f + 0.15f * x + 0.9f * std::pow (x, 8.2f)));
        }
    };
}
