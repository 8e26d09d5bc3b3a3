#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace varn
{
    /** A streaming sample-rate converter. It pulls its input through a callback and hands out
        output frames on request, so a caller can feed it from an edit list, a file or a buffer
        without holding the whole input. One converter serves one pass at fixed rates: a new
        position or new rates need a new converter. Used by one thread at a time. */
    class Resampler
    {
    public:
        /** Fills up to maxFrames frames of every channel array and returns how many it filled
            (the same count in every channel). 0 or less means the input has ended; the
            converter does not ask again after that. */
        using InputCallback = std::function<int (float* const* destination, int maxFrames)>;

        virtual ~Resampler() = default;

        //==============================================================================
        /** Writes up to numFrames frames into each channel array of destination and returns
            how many it wrote. Fewer than asked means the input has ended and the converter
            has rung out, or that it failed: getError() tells the two apart. */
        virtual int process (float* const* destination, int numFrames) = 0;

        /** Empty while the converter is healthy; once it has failed, why (and process gives
            nothing more). */
        virtual juce::String getError() const = 0;

        //==============================================================================
        /** The best converter this platform has, or the portable one when the system
            converter cannot be made for these rates. Never null. */
        static std::unique_ptr<Resampler> create (int channels, double fromRate, double toRate,
                                                  InputCallback input);

        /** Always the portable windowed-sinc converter, whose output is the same everywhere. */
        static std::unique_ptr<Resampler> createPortable (int channels, double fromRate, double toRate,
                                                          InputCallback input);

        /** The frame count that length frames at fromRate become at toRate, rounded to the
            nearest with halves away from zero; 0 when a rate is not a positive number. */
        static juce::int64 convertLength (juce::int64 length, double fromRate, double toRate);

        /** True when both rates are finite and positive and their ratio is one the converters
            can handle. */
        static bool areRatesUsable (double fromRate, double toRate);

        /** The frames each converter pulls from its callback at most per call. */
        static constexpr int inputBlockSize = 8192;
    };
}
