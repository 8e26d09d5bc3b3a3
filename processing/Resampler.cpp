#include "processing/Resampler.h"

#include "processing/CoreAudioResampler.h"
#include "processing/SincResampler.h"

#include <cmath>

namespace varn
{
    namespace
    {
        // Beyond this the portable filter would need tens of thousands of taps per sample.
        constexpr double maximumRatio = 1024.0;
    }

    bool Resampler::areRatesUsable (double fromRate, double toRate)
    {
        if (! (std::isfinite (fromRate) && std::isfinite (toRate) && fromRate > 0.0 && toRate > 0.0))
            return false;

        const double ratio = toRate / fromRate;
        return ratio <= maximumRatio && ratio >= 1.0 / maximumRatio;
    }

    std::unique_ptr<Resampler> Resampler::create (int channels, double fromRate, double toRate, InputCallback input)
    {
        auto system = std::make_unique<CoreAudioResampler> (channels, fromRate, toRate, input);

        if (system->hasConverter())
            return system;

        system.reset();
        return createPortable (channels, fromRate, toRate, std::move (input));
    }

    std::unique_ptr<Resampler> Resampler::createPortable (int channels, double fromRate, double toRate, InputCallback input)
    {
        return std::make_unique<SincResampler> (channels, fromRate, toRate, std::move (input));
    }

    juce::int64 Resampler::convertLength (juce::int64 length, double fromRate, double toRate)
    {
        if (! (std::isfinite (fromRate) && std::isfinite (toRate) && fromRate > 0.0 && toRate > 0.0))
            return 0;

        // std::round takes halves away from zero; the limit keeps the conversion defined.
        const double converted = std::round (toRate * (double) length / fromRate);
        constexpr double limit = 4.0e18;
        return (juce::int64) juce::jlimit (-limit, limit, converted);
    }
}
