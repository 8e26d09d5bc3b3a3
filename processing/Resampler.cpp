/*
 * Picks a sample-rate converter and drives it from an edit list to a scratch workspace. render
 * settles the cases that need no conversion, then joins readRange, which feeds input frames on
 * demand, to writeToScratch, which asks the converter for blocks until the exact output length is
 * written. The converter pulls, so the source is read during its process calls. The error text is
 * cleared on success and on cancel, and set on failure.
 */
#include "processing/Resampler.h"

#include "processing/CoreAudioResampler.h"
#include "processing/SincResampler.h"

#include "document/Localization.h"
#include "document/ScratchSpace.h"

#include <cmath>

namespace varn
{
    namespace
    {
        // Beyond this the portable filter would need tens of thousands of taps per sample.
        constexpr double maximumRatio = 1024.0;

        // Frames asked of the converter per round, and so the spacing of progress calls and cancel
        // checks.
        constexpr int renderBlockSize = 65536;

        // The frames of the range as they are, silence where the range leaves the source.
        EditList copyRange (const EditList& source, juce::Range<juce::int64> range)
        {
            // For 1000 source frames and a range of -100 to 1200 this is 0 to 1000, and the result
            // is 100 frames of silence, the 1000 frames, then 200 of silence: the range's 1300 in
            // all.
            const auto inside = range.getIntersectionWith ({ 0, source.getLength() });
            EditList result (source.getNumChannels(), source.getSampleRate());

            if (inside.isEmpty())
                return EditList::silence (source.getNumChannels(), source.getSampleRate(), range.getLength());

            result.append (EditList::silence (source.getNumChannels(), source.getSampleRate(),
                                              inside.getStart() - range.getStart()));
            result.append (source.extract (inside));
            result.append (EditList::silence (source.getNumChannels(), source.getSampleRate(),
                                              range.getEnd() - inside.getEnd()));
            return result;
        }
    }

    bool Resampler::areRatesUsable (double fromRate, double toRate)
    {
        if (! (std::isfinite (fromRate) && std::isfinite (toRate) && fromRate > 0.0 && toRate > 0.0))
            return false;

        const double ratio = toRate / fromRate;
        // The limit holds both ways: 1024 times up or down is still accepted.
        return ratio <= maximumRatio && ratio >= 1.0 / maximumRatio;
    }

    std::unique_ptr<Resampler> Resampler::create (int channels, double fromRate, double toRate, InputCallback input)
    {
        // The callback is copied, not moved, because the portable converter needs it if this one
        // has no converter. Copies of a readRange callback share one position, so only one of the
        // two may pull from it.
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

    // Multiplies before it divides: 441 frames from 44100 to 48000 Hz are 21168000 / 44100 = 480
    // exactly, while 1000 frames come to 1088.4 and round to 1088.
    juce::int64 Resampler::convertLength (juce::int64 length, double fromRate, double toRate)
    {
        if (! (std::isfinite (fromRate) && std::isfinite (toRate) && fromRate > 0.0 && toRate > 0.0))
            return 0;

        // std::round takes halves away from zero; the limit keeps the conversion defined.
        const double converted = std::round (toRate * (double) length / fromRate);
        constexpr double limit = 4.0e18;
        return (juce::int64) juce::jlimit (-limit, limit, converted);
    }

    std::optional<EditList> Resampler::render (const EditList& source, juce::Range<juce::int64> range, double toRate,
                                               juce::int64 outputLength, ScratchSpace& scratch,
                                               const ProgressCallback& progress, juce::String& error)
    {
        const int channels = source.getNumChannels();
        const double fromRate = source.getSampleRate();

        if (channels < 1 || ! areRatesUsable (fromRate, toRate))
        {
            error = tr ("Varn can't convert audio from {0} Hz to {1} Hz.", juce::String (fromRate), juce::String (toRate));
            return std::nullopt;
        }

        // A negative length counts as zero, which gives an empty list at the new rate without a
        // scratch writer.
        outputLength = juce::jmax ((juce::int64) 0, outputLength);

        if (outputLength == 0)
        {
            error.clear();
            return EditList (channels, toRate);
        }

        // Equal rates with a different length still take the long way, where writeToScratch pads
        // or cuts to the length asked for.
        if (fromRate == toRate && outputLength == range.getLength())
        {
            error.clear();
            return copyRange (source, range);
        }

        // The callback keeps a reference to source; the converter that holds it is local and gone
        // before render returns.
        auto resampler = create (channels, fromRate, toRate, readRange (source, range));
        return writeToScratch (*resampler, channels, toRate, outputLength, scratch, progress, error);
    }

    Resampler::InputCallback Resampler::readRange (const EditList& source, juce::Range<juce::int64> range)
    {
        struct State
        {
            juce::AudioBuffer<float> buffer;
            juce::int64 position;
        };

        // std::function copies its callable, so the buffer and the position sit behind a shared
        // pointer and every copy goes on from the same frame.
        auto state = std::make_shared<State> (State { juce::AudioBuffer<float> (juce::jmax (1, source.getNumChannels()), inputBlockSize),
                                                      range.getStart() });

        return [&source, end = range.getEnd(), state] (float* const* destination, int maxFrames)
        {
            // The least of the block size, the room offered and the frames left, narrowed to int
            // only after that. With room for 8192, a range of 10000 frames arrives as 8192, 1808,
            // then 0 for the end.
            const auto count = (int) juce::jmin ((juce::int64) juce::jmin (inputBlockSize, maxFrames), end - state->position);
            if (count <= 0)
                return 0;

            source.read (state->buffer, 0, state->position, count);
            for (int c = 0; c < source.getNumChannels(); ++c)
                juce::FloatVectorOperations::copy (destination[c], state->buffer.getReadPointer (c), count);

            state->position += count;
            return count;
        };
    }

    std::optional<EditList> Resampler::writeToScratch (Resampler& resampler, int channels, double rate,
                                                       juce::int64 outputLength, ScratchSpace& scratch,
                                                       const ProgressCallback& progress, juce::String& error)
    {
        auto writer = scratch.createWriter (channels, rate);
        const auto scratchError = tr ("Varn couldn't write to the scratch disk.");

        if (writer == nullptr)
        {
            error = scratchError;
            return std::nullopt;
        }

        juce::AudioBuffer<float> outputBuffer (channels, renderBlockSize);

        for (juce::int64 done = 0; done < outputLength;)
        {
            const auto count = (int) juce::jmin ((juce::int64) renderBlockSize, outputLength - done);
            // Clamped so that an odd return value cannot make the clear below start before the
            // block or run past it.
            const int got = juce::jlimit (0, count, resampler.process (outputBuffer.getArrayOfWritePointers(), count));

            // A failing converter must not pass for a short input padded with silence.
            if (resampler.getError().isNotEmpty())
            {
                error = tr ("Varn couldn't convert the sample rate: {0}", resampler.getError());
                return std::nullopt;
            }

            // A short block is filled up with silence; once the converter has run out and returns
            // 0, the whole block is.
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::clear (outputBuffer.getWritePointer (c) + got, count - got);

            if (! writer->write (outputBuffer, 0, count))
            {
                error = scratchError;
                return std::nullopt;
            }

            done += count;

            // The last round reports exactly 1.0, and a false there still cancels, before the
            // workspace is finished.
            if (! reportProgress (progress, (double) done / (double) outputLength))
            {
                error.clear();
                return std::nullopt;
            }
        }

        auto workspace = writer->finish();

        if (workspace == nullptr)
        {
            error = scratchError;
            return std::nullopt;
        }

        error.clear();
        return EditList::fromWorkspace (std::move (workspace));
    }
}
