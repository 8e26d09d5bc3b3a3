/*
 * Converts a stream of split float channels from one rate to another with libsoxr, pulling input
 * through a callback whenever the converter has none left. Input waits in a block that soxr may
 * take in several portions, tracked by a start and a count, while output goes straight to the
 * caller's buffers. The end of input and any error are lasting states: once set, they hold for the
 * rest of the object's life.
 */
#include "processing/CoreAudioResampler.h"

#include <soxr.h>

namespace varn
{
    CoreAudioResampler::CoreAudioResampler (int channels, double fromRate, double toRate, InputCallback inputToUse)
        : numChannels (channels), input (std::move (inputToUse))
    {
        // Returning early leaves handle null, which is how hasConverter reports that creation
        // failed.
        if (channels < 1 || ! areRatesUsable (fromRate, toRate))
            return;

        // The _S formats mean split channels: soxr gets an array with one pointer per channel
        // rather than interleaved samples.
        const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
        const auto runtime = soxr_runtime_spec (1);
        soxr_error_t creationError = nullptr;

        handle = soxr_create (fromRate, toRate, (unsigned) channels, &creationError, &io, &quality, &runtime);

        if (creationError != nullptr && handle != nullptr)
        {
            soxr_delete (handle);
            handle = nullptr;
        }

        if (handle == nullptr)
            return;

        // One allocation holds all channels end to end, with channel c starting at c *
        // inputBlockSize. The pointers into it stay valid because it is not resized afterwards.
        inputStorage.calloc ((size_t) channels * inputBlockSize);
        for (int c = 0; c < channels; ++c)
            inputChannels.push_back (inputStorage.get() + (size_t) c * inputBlockSize);

        inputPointers.resize ((size_t) channels);
        outputPointers.resize ((size_t) channels);
    }

    CoreAudioResampler::~CoreAudioResampler()
    {
        if (handle != nullptr)
            soxr_delete (handle);
    }

    int CoreAudioResampler::fail (const juce::String& message)
    {
        error = message;
        return 0;
    }

    bool CoreAudioResampler::pullInput()
    {
        const int got = input ? input (inputChannels.data(), inputBlockSize) : 0;

        if (got < 1)
        {
            // Fewer than one frame, or no callback at all, ends the input for good; a block that
            // is merely short does not.
            ended = true;
            return false;
        }

        pendingStart = 0;
        // The clamp keeps a callback that reports too many frames from making soxr read past the
        // block.
        pendingCount = juce::jmin (got, inputBlockSize);
        return true;
    }

    int CoreAudioResampler::process (float* const* destination, int numFrames)
    {
        if (handle == nullptr)
            return fail ("The sample-rate converter could not be created.");

        // After a failure every later call gives nothing, and the first message is kept.
        if (error.isNotEmpty())
            return 0;

        int done = 0;

        while (done < numFrames)
        {
            // New input is pulled only when the last block is used up, so pendingCount is 0
            // whenever ended becomes true and no frames are lost by passing null.
            if (pendingCount == 0 && ! ended)
                pullInput();

            for (int c = 0; c < numChannels; ++c)
            {
                inputPointers[(size_t) c] = inputChannels[(size_t) c] + pendingStart;
                outputPointers[(size_t) c] = destination[c] + done;
            }

            // A null input tells the library that the input is over, and it drains its filter.
            size_t taken = 0, produced = 0;
            const auto status = soxr_process (handle, ended ? nullptr : inputPointers.data(),
                                              (size_t) pendingCount, &taken,
                                              outputPointers.data(), (size_t) (numFrames - done), &produced);

            if (status != nullptr)
                return fail ("The sample-rate converter failed: " + juce::String (status));

            if (taken > (size_t) pendingCount || produced > (size_t) (numFrames - done))
                return fail ("The sample-rate converter overran its buffers.");

            pendingStart += (int) taken;
            pendingCount -= (int) taken;
            done += (int) produced;

            // Once the input is over, a call that produces nothing means the filter is drained, so
            // the result may be shorter than numFrames.
            if (ended && produced == 0)
                break;

            // Without this, a converter that neither takes nor produces anything would keep the
            // loop running for ever.
            if (! ended && taken == 0 && produced == 0 && pendingCount > 0)
                return fail ("The sample-rate converter stopped taking input.");
        }

        return done;
    }
}
