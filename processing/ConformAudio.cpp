/*
 * Brings audio to a target rate and channel count in two optional stages, the second working on
 * the first one's result. Either stage can end the job early with no audio; on success the
 * caller's error text is left untouched.
 */
#include "processing/ConformAudio.h"

#include "document/ApproximateEquality.h"
#include "document/Localization.h"
#include "document/Progress.h"
#include "processing/ChannelConversion.h"
#include "processing/Resampler.h"

namespace varn
{
    std::optional<EditList> conformAudio (const EditList& audio, double sampleRate, int numChannels,
                                          ScratchSpace& scratch, const ProgressCallback& progress,
                                          juce::String& error)
    {
        EditList result = audio;

        if (! approximatelyEqual (audio.getSampleRate(), sampleRate))
        {
            const auto length = std::max<juce::int64> (0, audio.getLength());
            const auto newLength = Resampler::convertLength (length, audio.getSampleRate(), sampleRate);
            juce::String resampleError;
            auto resampled = Resampler::render (audio, { 0, length }, sampleRate, newLength, scratch,
                                                progressSlice (progress, 0.0, 0.8), resampleError);
            if (! resampled)
            {
                error = resampleError;
                return std::nullopt;
            }
            result = std::move (*resampled);
        }

        if (numChannels != result.getNumChannels())
        {
            // The converter returns nothing both on a failure and on a cancel, so the wrapped
            // callback sets this flag to tell them apart. The callback holds references to this
            // block's locals and mustn't outlive them.
            bool cancelled = false;
            auto stage = progressSlice (progress, 0.8, 0.2);
            ProgressCallback watched;
            if (stage)
                watched = [&stage, &cancelled] (double f) { return ! (cancelled = ! stage (f)); };

            // A count of zero or less skips the converter and ends as a failure with an error
            // text, since nothing was cancelled.
            auto converted = numChannels > 0 ? convertChannels (result, numChannels, scratch, watched, {})
                                             : std::nullopt;
            if (! converted)
            {
                error = cancelled ? juce::String()
                                  : tr ("Varn couldn't convert the audio's channels. The scratch disk may be full.");
                return std::nullopt;
            }
            result = std::move (*converted);
        }

        return result;
    }

    Document::ChannelConverter pasteChannelConverter()
    {
        // A paste passes no progress callback, so it can't be cancelled through one.
        return [] (const EditList& audio, int numChannels, ScratchSpace& scratch)
        {
            return convertChannels (audio, numChannels, scratch, {}, {});
        };
    }
}
