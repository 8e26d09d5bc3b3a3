#pragma once

#include <atomic>
#include <cmath>

namespace varn
{
    /** Raises a peak meter to `value` when larger; audio-thread safe (a compare-and-swap loop). */
    inline void raisePeak (std::atomic<float>& peak, float value) noexcept
    {
        auto current = peak.load (std::memory_order_relaxed);
        while (value > current && ! peak.compare_exchange_weak (current, value))
        {
        }
    }

    /** The RMS of what a meter gathered since it was last taken, taking it (0 with no samples). */
    template <typename Count>
    float takeRms (std::atomic<double>& sumOfSquares, std::atomic<Count>& count) noexcept
    {
        const double sum = sumOfSquares.exchange (0.0);
        const auto n = count.exchange (0);
        return n < 1 ? 0.0f : (float) std::sqrt (sum / (double) n);
    }
}
