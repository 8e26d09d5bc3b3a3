/*
 * Convolves audio with an impulse offline, using partitioned FFT convolution with overlap-add. The
 * impulse is first read at the wanted rate and can be shortened or delayed; rendering then cuts it
 * into equal partitions and builds one convolver and one gain per output channel. Each input block
 * passes through its channel's convolver, is mixed with the dry signal and is written out in
 * order. The convolvers carry past spectra and an overlap from block to block, so blocks must be
 * fed consecutively, including silent ones for the tail.
 */
#include "processing/Convolution.h"
#include "platform/FFT.h"

#include "processing/Resampler.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <future>

namespace varn
{
    namespace
    {
        constexpr int minBlockOrder = 11;  // 2048 frames
        constexpr int maxBlockOrder = 15;  // 32768 frames
        constexpr int maxImpulseSeconds = 30;
        constexpr int parallelBlockOrder = 14; // 16384 frames: from here a block is worth a thread per channel

        /** The partition length for an impulse. Offline there is no latency to keep small, so
            long impulses get long partitions: far fewer spectra to multiply per output frame
            for a slightly dearer transform. */
        int blockOrderFor (int impulseLength)
        {
            // Doubles the block while the impulse is at least eight blocks long. An impulse of
            // 100000 frames passes the tests at 16384, 32768 and 65536 but not at 131072, so it
            // gets order 14: blocks of 16384 frames and seven partitions.
            int order = minBlockOrder;
            while (order < maxBlockOrder && (impulseLength >> (order + 3)) > 0)
                ++order;
            return order;
        }

        /** One output channel's partitioned convolution: the impulse's partition spectra, a ring
            of past input spectra (newest at `position`) and the overlap carried to the next block.
            Spectra keep their real and imaginary parts apart so the multiply-adds vectorise. */
        class ChannelConvolver
        {
        public:
            // The transform is twice the block size because two blocks convolve to almost two
            // blocks of output, which would wrap round in a shorter one. The partition count
            // rounds up, so a last partial piece of the impulse gets a spectrum too.
            ChannelConvolver (int blockOrder, const float* impulse, int impulseLength)
                : fft (blockOrder + 1), blockSize (1 << blockOrder), numBins (blockSize + 1),
                  numPartitions ((size_t) juce::jmax (1, (impulseLength + blockSize - 1) / blockSize)),
                  partitions (numPartitions * 2 * (size_t) numBins, 0.0f),
                  ring (numPartitions * 2 * (size_t) numBins, 0.0f),
                  overlap ((size_t) blockSize, 0.0f),
                  work ((size_t) blockSize * 4, 0.0f),
                  accumulator (2 * (size_t) numBins, 0.0f)
            {
                for (size_t j = 0; j < numPartitions; ++j)
                {
                    std::fill (work.begin(), work.end(), 0.0f);
                    const int start = (int) j * blockSize;
                    // The last partition may be shorter than a block; the cleared buffer pads it
                    // with zeros.
                    const int count = juce::jlimit (0, blockSize, impulseLength - start);
                    std::copy (impulse + start, impulse + start + count, work.begin());
                    fft.performRealOnlyForwardTransform (work.data(), true);
                    split (spectrum (partitions, j));
                }
            }

            // Convolves one block of input (n valid frames, the rest silent) into `output`
            // (blockSize frames, before the channel gain).
            void process (const float* input, int n, float* output)
            {
                std::fill (work.begin(), work.end(), 0.0f);
                std::copy (input, input + n, work.begin());
                fft.performRealOnlyForwardTransform (work.data(), true);

                // Steps back one slot, overwriting the oldest spectrum. Adding numPartitions - 1
                // avoids going below zero in an unsigned type: with three partitions the position
                // runs 2, 1, 0, 2.
                position = (position + numPartitions - 1) % numPartitions;
                split (spectrum (ring, position));

                std::fill (accumulator.begin(), accumulator.end(), 0.0f);
                float* __restrict accRe = accumulator.data();
                float* __restrict accIm = accRe + numBins;
                for (size_t l = 0; l < numPartitions; ++l)
                {
                    // Since the position moves backwards, l slots after it lies the input from l
                    // blocks ago, which is what partition l of the impulse must meet.
                    const float* __restrict xRe = spectrum (ring, (l + position) % numPartitions);
                    const float* __restrict xIm = xRe + numBins;
                    const float* __restrict hRe = spectrum (partitions, l);
                    const float* __restrict hIm = hRe + numBins;
                    for (int k = 0; k < numBins; ++k)
                    {
                        // A complex multiply-add on the separate halves. The __restrict promises
                        // hold because the accumulator, ring and partitions are separate vectors.
                        accRe[k] += xRe[k] * hRe[k] - xIm[k] * hIm[k];
                        accIm[k] += xRe[k] * hIm[k] + xIm[k] * hRe[k];
                    }
                }

                std::fill (work.begin(), work.end(), 0.0f);
                for (int k = 0; k < numBins; ++k)
                {
                    work[(size_t) (2 * k)] = accRe[k];
                    work[(size_t) (2 * k + 1)] = accIm[k];
                }
                fft.performRealOnlyInverseTransform (work.data());

                // The first half of the inverse transform completes this block together with what
                // the previous one spilled over. The second half is this block's own spill and
                // must be saved only after the old overlap has been used.
                for (int m = 0; m < blockSize; ++m)
                    output[m] = work[(size_t) m] + overlap[(size_t) m];
                std::copy (work.begin() + blockSize, work.begin() + 2 * blockSize, overlap.begin());
            }

        private:
            float* spectrum (std::vector<float>& store, size_t index) { return store.data() + index * 2 * (size_t) numBins; }

            // The transform's interleaved bins into the real and imaginary halves of `dest`.
            void split (float* dest) const
            {
                for (int k = 0; k < numBins; ++k)
                {
                    dest[k] = work[(size_t) (2 * k)];
                    dest[numBins + k] = work[(size_t) (2 * k + 1)];
                }
            }

            FFT fft; // one per channel, so channels can run on threads of their own
            // Members initialise in the order of declaration, so these sizes must stay ahead of
            // the vectors whose lengths are computed from them.
            const int blockSize, numBins;
            const size_t numPartitions;
            std::vector<float> partitions, ring, overlap, work, accumulator;
            size_t position = 0;
        };

        // Normalising divides by the square root of the impulse's energy: samples of 2 and 0 have
        // energy 4, so the wet gain is halved. It is worked out per impulse channel, which evens
        // out level differences between them. A silent impulse keeps the plain wet gain, avoiding
        // a division by zero.
        float channelGain (const float* impulse, int length, const Convolution::Settings& settings)
        {
            if (! settings.normalise)
                return settings.wet;

            double energy = 0.0;
            for (int i = 0; i < length; ++i)
                energy += (double) impulse[i] * impulse[i];

            return energy > 0.0 ? (float) (settings.wet / std::sqrt (energy)) : settings.wet;
        }
    }

    //==============================================================================
    juce::int64 Convolution::getOutputLength (juce::int64 inputLength, int impulseLength, const Settings& settings)
    {
        // A full convolution is one frame shorter than both lengths together: 5000 frames through
        // a 1000-frame impulse give 5999.
        return settings.addTail && impulseLength > 1 ? inputLength + (impulseLength - 1) : inputLength;
    }

    bool Convolution::render (const EditList& input, const juce::AudioBuffer<float>& impulse,
                              const Settings& settings, WorkspaceWriter& out,
                              const ProgressCallback& progress, juce::String& error)
    {
        error.clear();
        if (impulse.getNumChannels() < 1 || impulse.getNumSamples() < 1)
        {
            error = "There's no impulse to convolve with.";
            return false;
        }

        const int channels = input.getNumChannels();
        const int impulseLength = impulse.getNumSamples();
        const int blockOrder = blockOrderFor (impulseLength);
        const int blockSize = 1 << blockOrder;
        const bool parallel = blockOrder >= parallelBlockOrder;

        std::vector<std::unique_ptr<ChannelConvolver>> convolvers;
        std::vector<float> gains;
        for (int c = 0; c < channels; ++c)
        {
            // Impulse channels are reused in turn, so a mono impulse serves every output channel
            // and a stereo one alternates.
            const auto* h = impulse.getReadPointer (c % impulse.getNumChannels());
            convolvers.push_back (std::make_unique<ChannelConvolver> (blockOrder, h, impulseLength));
            gains.push_back (channelGain (h, impulseLength, settings));
        }

        const auto inputLength = input.getLength();
        const auto total = getOutputLength (inputLength, impulseLength, settings);
        if (total < 1)
            return true;

        juce::AudioBuffer<float> block (juce::jmax (1, channels), blockSize);
        juce::AudioBuffer<float> output (juce::jmax (1, channels), blockSize);

        for (juce::int64 t = 0; t < total; t += blockSize)
        {
            // Drops to zero once the input has run out, while the loop goes on for the tail. With
            // 5000 input frames, blocks of 2048 and a total of 5999, n is 2048, 2048 and 904, and
            // the last write is 1903 frames.
            const int n = (int) juce::jlimit ((juce::int64) 0, (juce::int64) blockSize, inputLength - t);
            // The dry mix below reads the whole block, so frames past n must be silent or old
            // input would sound again in the tail.
            block.clear();
            if (n > 0)
                input.read (block, 0, t, n);

            auto convolveChannel = [&] (int c)
            {
                auto* y = output.getWritePointer (c);
                const auto* x = block.getReadPointer (c);
                convolvers[(size_t) c]->process (x, n, y);
                // The gain applies to the wet part alone, so normalising never changes the dry
                // level.
                for (int m = 0; m < blockSize; ++m)
                    y[m] = y[m] * gains[(size_t) c] + x[m] * settings.dry;
            };

            // Channels are independent: with long partitions, when a block is worth a thread,
            // all but the first run on threads of their own.
            std::vector<std::future<void>> others;
            for (int c = 1; c < channels; ++c)
                if (parallel)
                    others.push_back (std::async (std::launch::async, convolveChannel, c));
                else
                    convolveChannel (c);
            if (channels > 0)
                convolveChannel (0);
            // Waits for the other channels before the output is written and the shared blocks are
            // reused; get also rethrows an exception from a thread.
            for (auto& f : others)
                f.get();

            const int frames = (int) juce::jmin (total - t, (juce::int64) blockSize);
            if (! out.write (output, 0, frames))
            {
                error = "Varn couldn't write to the scratch disk. It may be full.";
                return false;
            }

            if (! reportProgress (progress, (double) (t + frames) / (double) total))
            {
                // An empty error with a false result marks a cancel, as opposed to a failed write.
                error.clear();
                return false;
            }
        }

        return true;
    }

    //==============================================================================
    juce::AudioBuffer<float> Convolution::readImpulse (const EditList& source, double sampleRate)
    {
        const int channels = juce::jmax (1, source.getNumChannels());
        // Limits the impulse to 30 seconds at the target rate, which is 1440000 frames at 48 kHz.
        const auto cap = (juce::int64) (sampleRate * maxImpulseSeconds);
        const auto length = source.getLength();

        if (juce::approximatelyEqual (source.getSampleRate(), sampleRate))
        {
            juce::AudioBuffer<float> result (channels, (int) juce::jmin (length, cap));
            result.clear();
            source.read (result, 0, 0, result.getNumSamples());
            return result;
        }

        // The resampler's callback refers to this position and the chunk, so both are declared
        // before it and outlive it. Returning 0 signals the end of the source.
        juce::int64 readPosition = 0;
        juce::AudioBuffer<float> chunk (channels, Resampler::inputBlockSize);
        auto resampler = Resampler::create (channels, source.getSampleRate(), sampleRate,
                                            [&] (float* const* dest, int maxFrames)
                                            {
                                                const int k = (int) juce::jmin ((juce::int64) juce::jmin (maxFrames, chunk.getNumSamples()),
                                                                                length - readPosition);
                                                if (k <= 0)
                                                    return 0;
                                                source.read (chunk, 0, readPosition, k);
                                                for (int c = 0; c < channels; ++c)
                                                    juce::FloatVectorOperations::copy (dest[c], chunk.getReadPointer (c), k);
                                                readPosition += k;
                                                return k;
                                            });

        const auto wanted = juce::jmax ((juce::int64) 1, juce::jmin (Resampler::convertLength (length, source.getSampleRate(), sampleRate), cap));
        juce::AudioBuffer<float> result (channels, (int) wanted);
        result.clear();

        juce::AudioBuffer<float> step (channels, 4096);
        std::vector<float*> pointers ((size_t) channels);
        for (int c = 0; c < channels; ++c)
            pointers[(size_t) c] = step.getWritePointer (c);

        // Stops at the wanted length or when the resampler runs dry; in that case the rest stays
        // silent, as the result was cleared beforehand.
        for (int offset = 0; offset < result.getNumSamples();)
        {
            const int got = resampler->process (pointers.data(), juce::jmin (4096, result.getNumSamples() - offset));
            if (got < 1)
                break;
            for (int c = 0; c < channels; ++c)
                result.copyFrom (c, offset, step, c, 0, got);
            offset += got;
        }

        return result;
    }

    void Convolution::shorten (juce::AudioBuffer<float>& impulse, double fraction)
    {
        // The fraction is held between 1% and 100%, and a full-length impulse returns untouched,
        // without a fade.
        fraction = juce::jlimit (0.01, 1.0, fraction);
        if (fraction >= 1.0)
            return;

        const int n = juce::jmax (1, (int) std::nearbyint (fraction * impulse.getNumSamples()));
        impulse.setSize (impulse.getNumChannels(), n, true, true);

        // A half-cosine fade over the last third hides the cut. For 9000 remaining frames it spans
        // 3000, passes 0.5 at its 1500th frame and reaches zero on the last.
        const int f = juce::jmax (1, n / 3);
        for (int i = 0; i < f; ++i)
        {
            const float gain = 0.5f * std::cos ((float) (i + 1) * juce::MathConstants<float>::pi / (float) f) + 0.5f;
            for (int c = 0; c < impulse.getNumChannels(); ++c)
                impulse.setSample (c, n - f + i, impulse.getSample (c, n - f + i) * gain);
        }
    }

    // Puts silence in front of the impulse, so the wet signal comes later while the dry one stays
    // in place. The impulse grows by the same number of frames, and so does any tail. Shortening
    // has to come first, or the silence would count towards the fraction that is kept.
    void Convolution::delay (juce::AudioBuffer<float>& impulse, int frames)
    {
        if (frames < 1)
            return;

        juce::AudioBuffer<float> delayed (impulse.getNumChannels(), impulse.getNumSamples() + frames);
        delayed.clear();
        for (int c = 0; c < impulse.getNumChannels(); ++c)
            delayed.copyFrom (c, frames, impulse, c, 0, impulse.getNumSamples());
        impulse = std::move (delayed);
    }
}
