#pragma once

#include "document/EditList.h"
#include "document/Progress.h"

#include <functional>
#include <memory>
#include <optional>

namespace varn
{
    class ScratchSpace;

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

        /** Converts the range of the source from its rate to toRate into a new scratch
            workspace, exactly outputLength frames (pass convertLength of the range's length):
            frames of the range outside the source read as silence, and a converter that runs
            out early is padded with silence. Equal rates copy the frames unchanged. Calls
            progress after each block; false cancels. Gives nothing with an error text when
            the rates are unusable, the converter fails or the scratch disk cannot be written,
            and nothing with an empty text on cancel. */
        static std::optional<EditList> render (const EditList& source, juce::Range<juce::int64> range, double toRate,
                                               juce::int64 outputLength, ScratchSpace& scratch,
                                               const ProgressCallback& progress, juce::String& error);

        /** An input callback that reads the range of the list (silence where the range leaves
            it) and then ends. The list must outlive the callback. */
        static InputCallback readRange (const EditList& source, juce::Range<juce::int64> range);

        /** Writes exactly outputLength frames of the converter's output, padded with silence
            when it runs out, into a new scratch workspace of that channel count and rate, as
            render does. */
        static std::optional<EditList> writeToScratch (Resampler& resampler, int channels, double rate,
                                                       juce::int64 outputLength, ScratchSpace& scratch,
                                                       const ProgressCallback& progress, juce::String& error);

        /** True when both rates are finite and positive and their ratio is one the converters
            can handle. */
        static bool areRatesUsable (double fromRate, double toRate);

        /** The frames each converter pulls from its callback at most per call. */
        static constexpr int inputBlockSize = 8192;
    };
}
