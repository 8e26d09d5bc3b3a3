#pragma once

#include <cmath>

namespace varn::portmath
{
    /** The feedback tone control of the delay ports: a one-pole low-pass whose output and
        input are mixed back into the line. */
    struct ToneControl
    {
        float coefficient = 0.0f, lowMix = 0.0f, highMix = 1.0f, state = 0.0f;

        /** tone: -100 (dark) to 100 (bright). */
        void set (float tone, double rate) noexcept
        {
            auto t = (tone + 100.0f) / 200.0f;
            float p;
            if (t > 0.5f)
            {
                auto u = 0.5f * t - 0.25f;
                lowMix = -2.0f * u;
                highMix = 1.0f;
                p = u;
            }
            else
            {
                lowMix = 1.0f - 2.0f * t;
                highMix = 2.0f * t;
                p = t;
            }
            coefficient = (float) std::exp (-6.283185307179586 * std::pow (10.0, 4.5 * p + 2.2) / rate);
        }

        /** What goes back into the line for x. */
        float apply (float x) noexcept
        {
            state = coefficient * (state - x) + x;
            return lowMix * state + highMix * x;
        }
    };
}
