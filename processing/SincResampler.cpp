#include "processing/SincResampler.h"

#include <cmath>

namespace varn
{
    namespace
    {
        // Unreachable history is discarded only in large steps, to spread the copying thin.
        constexpr juce::int64 compactionThreshold = 65536;

        double besselI0 (double z)
        {
            double sum = 1.0, term = 1.0;
            const double half = z / 2.0;

            for (int k = 1; k <= 49; ++k)
            {
                const double ratio = half / k;
                term *= ratio * ratio;
                sum += term;
            }

            return sum;
        }

        std::vector<double> buildTable()
        {
            constexpr double beta = 10.0;
            const int size = SincResampler::zeroCrossings * SincResampler::tableResolution + 2;
            const double i0Beta = besselI0 (beta);

            std::vector<double> table ((size_t) size);

            for (int i = 0; i < size; ++i)
            {
                const double x = (double) i / SincResampler::tableResolution;
                const double a = x / SincResampler::zeroCrossings;
                const double window = a < 1.0 ? besselI0 (beta * std::sqrt (1.0 - a * a)) / i0Beta : 0.0;
                const double sinc = i == 0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * x)
                                                     / (juce::MathConstants<double>::pi * x);
                table[(size_t) i] = window * sinc;
            }

            return table;
        }
    }

    const std::vector<double>& SincResampler::getTable()
    {
        static const std::vector<double> table = buildTable();
        return table;
    }

    SincResampler::SincResampler (int channels, double fromRate, double toRate, InputCallback inputToUse)
        : numChannels (juce::jmax (0, channels)), input (std::move (inputToUse))
    {
        if (channels < 1)
        {
            error = "A converter needs at least one channel.";
            return;
        }

        if (! areRatesUsable (fromRate, toRate))
        {
            error = "Unsupported sample rates: " + juce::String (fromRate) + " Hz to "
                  + juce::String (toRate) + " Hz.";
            return;
        }

        step = fromRate / toRate;
        cutoff = juce::jmin (toRate / fromRate, 1.0) * 0.97;
        halfWidth = (int) std::ceil (zeroCrossings / cutoff);

        history.resize ((size_t) numChannels);
        inputStorage.calloc ((size_t) numChannels * inputBlockSize);
        for (int c = 0; c < numChannels; ++c)
            inputChannels.push_back (inputStorage.get() + (size_t) c * inputBlockSize);

        coefficients.resize ((size_t) (2 * halfWidth));
    }

    juce::int64 SincResampler::heldEnd() const noexcept
    {
        return historyStart + (juce::int64) history.front().size();
    }

    bool SincResampler::pullInput()
    {
        const int got = input ? input (inputChannels.data(), inputBlockSize) : 0;

        if (got < 1)
        {
            ended = true;
            return false;
        }

        const int count = juce::jmin (got, inputBlockSize);
        for (int c = 0; c < numChannels; ++c)
            history[(size_t) c].insert (history[(size_t) c].end(), inputChannels[(size_t) c],
                                        inputChannels[(size_t) c] + count);
        return true;
    }

    int SincResampler::process (float* const* destination, int numFrames)
    {
        if (error.isNotEmpty())
            return 0;

        const auto& table = getTable();
        const int taps = 2 * halfWidth;

        for (int i = 0; i < numFrames; ++i)
        {
            const double position = step * (double) outputCount;
            const auto base = (juce::int64) std::floor (position);
            const double fraction = position - (double) base;

            while (! ended && heldEnd() <= base + halfWidth)
                pullInput();

            if (ended && base - halfWidth >= heldEnd())
                return i;

            // Tap k reads input sample first + k; its distance from the output position is
            // measured from the fraction so that it stays exact however long the stream runs.
            const juce::int64 first = base + 1 - halfWidth;

            for (int k = 0; k < taps; ++k)
            {
                const double d = std::abs ((double) (k + 1 - halfWidth) - fraction) * cutoff;

                if (d < zeroCrossings)
                {
                    const double t = d * tableResolution;
                    const auto m = (size_t) t;
                    coefficients[(size_t) k] = table[m] + (table[m + 1] - table[m]) * (t - (double) m);
                }
                else
                {
                    coefficients[(size_t) k] = 0.0;
                }
            }

            // Taps outside the held history read silence.
            const juce::int64 offset = first - historyStart;
            const auto held = (juce::int64) history.front().size();
            const int kStart = (int) juce::jlimit ((juce::int64) 0, (juce::int64) taps, -offset);
            const int kEnd = (int) juce::jlimit ((juce::int64) 0, (juce::int64) taps, held - offset);

            for (int c = 0; c < numChannels; ++c)
            {
                const float* samples = history[(size_t) c].data();
                double sum = 0.0;

                for (int k = kStart; k < kEnd; ++k)
                    sum += (double) samples[offset + k] * coefficients[(size_t) k];

                destination[c][i] = (float) (sum * cutoff);
            }

            ++outputCount;

            const juce::int64 drop = base - historyStart - halfWidth;
            if (drop >= compactionThreshold)
            {
                for (auto& h : history)
                    h.erase (h.begin(), h.begin() + (std::ptrdiff_t) drop);
                historyStart += drop;
            }
        }

        return numFrames;
    }
}
