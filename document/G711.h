#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace varn
{
    /** The μ-law and A-law samples of telephone recordings (ITU-T G.711), one byte each.

        A byte's value is its 16-bit linear sample over 32768, as the readers of these files
        give it. A float becomes the byte whose value lies nearest, so that a sample read from
        such a file is written back as the same byte (but for μ-law's two zeros, both of which
        read as 0 and are written as the positive one).
    */
    namespace G711
    {
        /** The 16-bit linear sample of an A-law byte. */
        inline int linearOfALaw (juce::uint8 code) noexcept
        {
            const int x = code ^ 0x55, exponent = (x >> 4) & 7, mantissa = x & 0x0f;
            const int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
            return (x & 0x80) != 0 ? magnitude : -magnitude;
        }

        /** The 16-bit linear sample of a μ-law byte. */
        inline int linearOfMuLaw (juce::uint8 code) noexcept
        {
            const int x = 0xff ^ code, exponent = (x >> 4) & 7, mantissa = x & 0x0f;
            const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
            return (x & 0x80) != 0 ? -magnitude : magnitude;
        }

        namespace detail
        {
            /** The 128 magnitudes of a law's bytes in ascending order: the bytes with the top bit
                set are those at or above zero, and the same byte without it is its negative. */
            struct Steps
            {
                std::array<int, 128> magnitudes {};
                std::array<juce::uint8, 128> positive {};

                explicit Steps (int (*linearOf) (juce::uint8) noexcept)
                {
                    std::array<std::pair<int, juce::uint8>, 128> steps;

                    for (int i = 0; i < 128; ++i)
                        steps[(size_t) i] = { linearOf ((juce::uint8) (0x80 | i)), (juce::uint8) (0x80 | i) };

                    std::sort (steps.begin(), steps.end());

                    for (size_t i = 0; i < 128; ++i)
                    {
                        magnitudes[i] = steps[i].first;
                        positive[i] = steps[i].second;
                    }
                }

                juce::uint8 nearest (float sample) const noexcept
                {
                    const auto linear = (double) sample * 32768.0;

                    if (! (linear == linear))
                        return positive[0];     // NaN: the smallest

                    const auto magnitude = std::min (std::abs (linear), 65536.0);
                    auto at = (size_t) (std::lower_bound (magnitudes.begin(), magnitudes.end(), magnitude) - magnitudes.begin());

                    if (at == 128 || (at > 0 && magnitude - magnitudes[at - 1] <= magnitudes[at] - magnitude))
                        --at;

                    return linear < 0.0 ? (juce::uint8) (positive[at] & 0x7f) : positive[at];
                }
            };

            inline const Steps& aLaw()      { static const Steps steps (&linearOfALaw); return steps; }
            inline const Steps& muLaw()     { static const Steps steps (&linearOfMuLaw); return steps; }
        }

        /** The A-law byte nearest to a sample of -1 to 1. */
        inline juce::uint8 aLawOf (float sample) noexcept     { return detail::aLaw().nearest (sample); }
        /** The μ-law byte nearest to a sample of -1 to 1. */
        inline juce::uint8 muLawOf (float sample) noexcept    { return detail::muLaw().nearest (sample); }
    }
}
