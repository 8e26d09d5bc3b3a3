/*
 * Reads a network from a block of bytes and runs it over streaming audio to turn each spectrum bin
 * down by a predicted gain. A caller gets weights from readWeights or getBuiltInWeights,
 * constructs the engine, calls prepare and then process. process exchanges samples with two
 * sliding buffers per channel and calls processFrame once per hop; that transforms the newest
 * frame, runs the network through multiplyAdd, scales the spectrum and overlap-adds the result.
 * Recurrent states and both buffers carry over between frames until reset clears them. All
 * channels share one hop position, so their frames fall due together.
 */
#include "effects/NeuralDereverb.h"

#include "effects/BlockStreaming.h"
#include "resources/VarnModels.h"

#include <cmath>
#include <cstring>

#if defined (__x86_64__)
 #include <immintrin.h>
#endif
#include <numbers>

namespace varn
{
    namespace
    {
        using Weights = NeuralDereverb::Weights;

        // Reads the little-endian fields of a weights file in order, failing past the end.
        struct Reader
        {
            const unsigned char* data;
            // Never passes size, because take checks before it advances; the unsigned subtraction
            // there therefore can't wrap.
            size_t size, position = 0;

            bool take (size_t bytes, const unsigned char*& where)
            {
                if (size - position < bytes)
                    return false;
                where = data + position;
                position += bytes;
                return true;
            }

            bool int32 (int& value)
            {
                const unsigned char* p;
                if (! take (4, p))
                    return false;
                // The field may come out negative; readWeights rejects that through its lower
                // bounds.
                value = (int) juce::ByteOrder::littleEndianInt (p);
                return true;
            }

            bool float32 (float& value)
            {
                const unsigned char* p;
                if (! take (4, p))
                    return false;
                const uint32_t bits = juce::ByteOrder::littleEndianInt (p);
                // Copying the bits reinterprets them as a float without breaking the aliasing
                // rules.
                std::memcpy (&value, &bits, 4);
                return true;
            }

            bool floats (std::vector<float>& values, int count)
            {
                values.resize ((size_t) count);
                for (auto& v : values)
                    if (! float32 (v))
                        return false;
                return true;
            }

            // rows × cols half floats, row by row in the file, stored column by column.
            bool matrix (Weights::Matrix& m, int rows, int cols)
            {
                const unsigned char* p;
                // The whole matrix is claimed before anything is allocated, so a short file fails
                // here with m untouched.
                if (! take ((size_t) rows * (size_t) cols * 2, p))
                    return false;

                m.rows = rows;
                m.cols = cols;
                m.data.resize ((size_t) rows * (size_t) cols);

                // For 2 rows and 3 columns, the file's second value is (0, 1) and lands at data[0
                // + 1 × 2] = data[2], while its fourth is (1, 0) and lands at data[1].
                for (size_t r = 0; r < (size_t) rows; ++r)
                    for (size_t c = 0; c < (size_t) cols; ++c, p += 2)
                        m.data[r + c * (size_t) rows] = NeuralDereverb::halfToFloat ((uint16_t) juce::ByteOrder::littleEndianShort (p));

                return true;
            }
        };

        inline float sigmoid (float x) noexcept     { return 1.0f / (1.0f + std::exp (-x)); }

#if defined (__x86_64__) && defined (__GNUC__)
        bool hasFusedKernel() noexcept
        {
            // Asked once and cached. The answer must be true before addFourColumns is called: its
            // target attribute emits AVX2 and FMA instructions whatever the rest of the build
            // targets, and a processor without them can't execute them.
            static const bool available = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
            return available;
        }

        // accumulator += Σ columns[k] × x[k] over four adjacent columns of `rows` floats each.
        __attribute__ ((target ("avx2,fma")))
        void addFourColumns (float* accumulator, const float* columns, int rows, const float* x) noexcept
        {
            const float* c0 = columns;
            const float* c1 = c0 + rows;
            const float* c2 = c1 + rows;
            const float* c3 = c2 + rows;
            const __m256 x0 = _mm256_set1_ps (x[0]), x1 = _mm256_set1_ps (x[1]);
            const __m256 x2 = _mm256_set1_ps (x[2]), x3 = _mm256_set1_ps (x[3]);
            int r = 0;

            // Eight rows per step, with unaligned loads since neither the accumulator nor a column
            // start need lie on a 32-byte boundary. With 20 rows this covers 0 to 15 and the
            // scalar loop below finishes 16 to 19.
            for (; r + 8 <= rows; r += 8)
            {
                __m256 a = _mm256_loadu_ps (accumulator + r);
                a = _mm256_fmadd_ps (_mm256_loadu_ps (c0 + r), x0, a);
                a = _mm256_fmadd_ps (_mm256_loadu_ps (c1 + r), x1, a);
                a = _mm256_fmadd_ps (_mm256_loadu_ps (c2 + r), x2, a);
                a = _mm256_fmadd_ps (_mm256_loadu_ps (c3 + r), x3, a);
                _mm256_storeu_ps (accumulator + r, a);
            }

            for (; r < rows; ++r)
                accumulator[r] += c0[r] * x[0] + c1[r] * x[1] + c2[r] * x[2] + c3[r] * x[3];
        }
#else
        // With this answer multiplyAdd never reaches the empty kernel below and takes all columns
        // through its one-column loop.
        bool hasFusedKernel() noexcept { return false; }
        void addFourColumns (float*, const float*, int, const float*) noexcept {}
#endif
    }

    //==============================================================================
    float NeuralDereverb::halfToFloat (uint16_t bits) noexcept
    {
        // Five exponent bits sit above ten mantissa bits, with the sign on top. For example 0xC000
        // has exponent 16 and mantissa 0, giving -(1024 × 2^-9) = -2.
        const int exponent = (bits >> 10) & 31;
        const int mantissa = bits & 1023;
        const float sign = (bits & 0x8000) != 0 ? -1.0f : 1.0f;

        if (exponent == 31)
            return mantissa == 0 ? sign * std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();

        // Zero and the subnormals have no implicit leading one; the sign is kept, so negative zero
        // survives.
        if (exponent == 0)
            return sign * std::ldexp ((float) mantissa, -24);

        // Adding 1024 restores the implicit leading one. The 25 is the exponent bias of 15 plus
        // the 10 mantissa bits now held as an integer.
        return sign * std::ldexp ((float) (mantissa + 1024), exponent - 25);
    }

    std::shared_ptr<const NeuralDereverb::Weights> NeuralDereverb::readWeights (const void* data, size_t size)
    {
        // 24 bytes is the fixed header: the four-byte mark, four integers and one float. Checking
        // it first keeps the comparison inside the data.
        if (data == nullptr || size < 24 || std::memcmp (data, "VNDR", 4) != 0)
            return {};

        Reader in { static_cast<const unsigned char*> (data), size, 4 };
        int version = 0, bins = 0, hidden = 0, numLayers = 0;
        float maskFloor = 0.0f;

        if (! in.int32 (version) || ! in.int32 (bins) || ! in.int32 (hidden) || ! in.int32 (numLayers)
            || ! in.float32 (maskFloor))
            return {};

        // The limits come before any size arithmetic or allocation that uses these numbers. The
        // mask floor test is written as a negated range so that NaN fails it too.
        if (version != 1 || bins < 2 || bins > 8192 || hidden < 1 || hidden > 4096 || numLayers < 1 || numLayers > 8
            || ! (maskFloor >= 0.0f && maskFloor < 1.0f))
            return {};

        const auto b = (uint64_t) bins, h = (uint64_t) hidden, L = (uint64_t) numLayers;
        // The exact size follows from the header: input and output matrices take 2 × b × h bytes
        // each, the three hidden-length vectors 12 × h, each layer 12 × h² for two half-float
        // matrices plus 24 × h for two offset vectors, and the output offsets 4 × b. With b = 2, h
        // = 1 and L = 1 that is 24 + 8 + 12 + 36 + 8 = 88. The limits above keep the sum far
        // within 64 bits.
        if ((uint64_t) size != 24 + 4 * b * h + 12 * h + L * h * (12 * h + 24) + 4 * b)
            return {};

        auto w = std::make_shared<Weights>();
        w->bins = bins;
        w->hidden = hidden;
        w->maskFloor = maskFloor;

        // The reads must follow the file's order, as no field carries a tag. Once one fails, the
        // && chains skip all later reads.
        bool ok = in.matrix (w->input, hidden, bins)
               && in.floats (w->inputOffset, hidden)
               && in.floats (w->normGain, hidden)
               && in.floats (w->normOffset, hidden);

        w->layers.resize ((size_t) numLayers);
        for (auto& layer : w->layers)
            ok = ok && in.matrix (layer.inputWeights, 3 * hidden, hidden)
                    && in.matrix (layer.recurrentWeights, 3 * hidden, hidden)
                    && in.floats (layer.inputOffset, 3 * hidden)
                    && in.floats (layer.recurrentOffset, 3 * hidden);

        ok = ok && in.matrix (w->output, bins, hidden) && in.floats (w->outputOffset, bins);

        if (! ok || in.position != size)
            return {};

        return w;
    }

    std::shared_ptr<const NeuralDereverb::Weights> NeuralDereverb::getBuiltInWeights()
    {
        // Initialising a local static is thread-safe in C++, so simultaneous first callers wait
        // for a single parse. A null result is cached as well.
        static const std::shared_ptr<const Weights> builtIn = []
        {
            int size = 0;
            const char* data = VarnModels::getNamedResource ("dereverb_bin", size);
            return data != nullptr ? readWeights (data, (size_t) size) : nullptr;
        }();

        return builtIn;
    }

    int NeuralDereverb::getFftSize (double sampleRate) noexcept
    {
        if (sampleRate <= 0.0)
            return 1024;

        // Rounds to the nearest octave from 48 kHz: 44100 gives log2(0.919) = -0.12 and so 1024,
        // while 32000 gives -0.58, rounds to -1 and so 512.
        const double k = std::nearbyint (std::log2 (sampleRate / 48000.0));   // ties to even
        return k < 0.0 ? 512 : k == 0.0 ? 1024 : k == 1.0 ? 2048 : 4096;
    }

    //==============================================================================
    NeuralDereverb::NeuralDereverb (std::shared_ptr<const Weights> w) : weights (std::move (w)) {}

    void NeuralDereverb::prepare (double sampleRate, int numChannels)
    {
        fftSize = getFftSize (sampleRate);
        hop = fftSize / 4;
        spectrumBins = fftSize / 2 + 1;
        // The transform is created from its order, the base-2 logarithm of the length: 10 for
        // 1024.
        fft = std::make_unique<FFT> (juce::roundToInt (std::log2 ((double) fftSize)));

        window.resize ((size_t) fftSize);
        for (int i = 0; i < fftSize; ++i)
            window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / fftSize));

        overlapNorm = overlapAddGains (window, hop);

        // At least one channel is kept even when none is asked for. The two pointer arrays match
        // this count because multiplyAdd reads one entry of each per channel.
        channels.assign ((size_t) std::max (numChannels, 1), {});
        layerInputs.assign (channels.size(), nullptr);
        accumulators.assign (channels.size(), nullptr);
        position = 0;

        // Without weights the channel buffers stay empty, and process returns before touching
        // them.
        if (weights == nullptr)
            return;

        const auto bins = (size_t) weights->bins, hidden = (size_t) weights->hidden;

        for (auto& ch : channels)
        {
            ch.inputBuffer.assign ((size_t) fftSize, 0.0f);
            ch.outputBuffer.assign ((size_t) fftSize, 0.0f);
            // Twice the frame length, because the transform works in place and leaves bins as real
            // and imaginary pairs: the last bin's pair already lies beyond fftSize.
            ch.spectrum.assign ((size_t) (2 * fftSize), 0.0f);
            ch.features.assign (bins, 0.0f);
            ch.projected.assign (hidden, 0.0f);
            ch.inputGates.assign (3 * hidden, 0.0f);
            ch.recurrentGates.assign (3 * hidden, 0.0f);
            ch.logits.assign (bins, 0.0f);
            ch.states.assign (weights->layers.size(), std::vector<float> (hidden, 0.0f));
        }
    }

    void NeuralDereverb::reset() noexcept
    {
        // Only what outlives a frame is cleared; the features, gates and logits are rewritten in
        // processFrame before they are read.
        for (auto& ch : channels)
        {
            std::fill (ch.inputBuffer.begin(), ch.inputBuffer.end(), 0.0f);
            std::fill (ch.outputBuffer.begin(), ch.outputBuffer.end(), 0.0f);
            for (auto& state : ch.states)
                std::fill (state.begin(), state.end(), 0.0f);
        }

        position = 0;
    }

    void NeuralDereverb::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
    {
        if (weights == nullptr || numSamples <= 0 || channels.empty() || channels[0].inputBuffer.empty())
            return;

        const int handled = std::min (buffer.getNumChannels(), (int) channels.size());
        float* const* samples = buffer.getArrayOfWritePointers();
        // New samples fill the last hop of the input frame while finished ones leave from the
        // first hop of the output. At length 1024 and hop 256, a sample entering at 768 + p needs
        // three more shifts to reach output index p, and so leaves 1024 samples later.
        const int entry = fftSize - hop;

        for (int i = startSample; i < startSample + numSamples; ++i)
        {
            for (int c = 0; c < handled; ++c)
            {
                auto& ch = channels[(size_t) c];
                // The input must be stored before the next line overwrites it in place.
                ch.inputBuffer[(size_t) (entry + position)] = samples[c][i];
                samples[c][i] = ch.outputBuffer[(size_t) position];
            }

            // The position persists between calls, so frames fall on the same samples however the
            // host divides the audio into blocks.
            if (++position == hop)
            {
                position = 0;
                processFrame();
            }
        }
    }

    void NeuralDereverb::multiplyAdd (const Weights::Matrix& matrix, float* const* acc, const float* const* vectors,
                                      bool skipZeros) noexcept
    {
        const int numChannels = (int) channels.size();
        const int rows = matrix.rows;
        int c = 0;

        // Four columns at a time where the processor has fused multiply-adds: each channel's
        // accumulator is read and written once per four columns instead of once per column.
        if (hasFusedKernel())
        {
            for (; c + 4 <= matrix.cols; c += 4)
            {
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    const float* x = vectors[ch] + c;
                    // A group containing a zero is handled column by column, which leaves out the
                    // zero columns, as they would add nothing.
                    if (skipZeros && (x[0] == 0.0f || x[1] == 0.0f || x[2] == 0.0f || x[3] == 0.0f))
                    {
                        for (int k = 0; k < 4; ++k)
                            if (x[k] != 0.0f)
                                juce::FloatVectorOperations::addWithMultiply (acc[ch], matrix.column (c + k), x[k], rows);
                        continue;
                    }

                    addFourColumns (acc[ch], matrix.column (c), rows, x);
                }
            }
        }

        // Carries on from where c stopped: with 513 columns the fused loop does 512 and this one
        // the last; without the kernel it does them all.
        for (; c < matrix.cols; ++c)
        {
            const float* column = matrix.column (c);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float x = vectors[ch][c];
                if (! (skipZeros && x == 0.0f))
                    juce::FloatVectorOperations::addWithMultiply (acc[ch], column, x, rows);
            }
        }
    }

    void NeuralDereverb::processFrame() noexcept
    {
        const auto& w = *weights;
        const int hidden = w.hidden;
        const float featureFloor = 0.0039810706f;   // (1e-8)^0.3

        for (size_t c = 0; c < channels.size(); ++c)
        {
            auto& ch = channels[c];
            float* spectrum = ch.spectrum.data();

            // The window is applied to a copy, so the input buffer keeps the raw samples that
            // later frames window again at other offsets. The shift below must come after this,
            // since it overwrites the oldest hop.
            juce::FloatVectorOperations::multiply (spectrum, ch.inputBuffer.data(), window.data(), fftSize);
            std::fill (spectrum + fftSize, spectrum + 2 * fftSize, 0.0f);
            std::copy (ch.inputBuffer.begin() + hop, ch.inputBuffer.end(), ch.inputBuffer.begin());
            fft->performRealOnlyForwardTransform (spectrum, true);

            // Magnitudes are floored at 1e-8 before compression. When the network has more bins
            // than this FFT, the surplus inputs get the same value as a silent bin.
            for (int i = 0; i < w.bins; ++i)
                ch.features[(size_t) i] = i < spectrumBins
                    ? std::pow (std::max (std::hypot (spectrum[2 * i], spectrum[2 * i + 1]), 1.0e-8f), 0.3f)
                    : featureFloor;

            std::copy (w.inputOffset.begin(), w.inputOffset.end(), ch.projected.begin());
            accumulators[c] = ch.projected.data();
            layerInputs[c] = ch.features.data();
        }

        multiplyAdd (w.input, accumulators.data(), layerInputs.data(), true);

        for (auto& ch : channels)
        {
            float* x = ch.projected.data();
            double mean = 0.0, variance = 0.0;
            for (int k = 0; k < hidden; ++k)
                mean += x[k];
            mean /= hidden;
            for (int k = 0; k < hidden; ++k)
                variance += (x[k] - mean) * (x[k] - mean);
            variance /= hidden;

            // The small term keeps the scale finite when all values are equal. With gain 1 and
            // offset 0, {1, 3} has mean 2 and variance 1, becomes about {-1, 1}, and leaves the
            // ReLU as {0, 1}.
            const float m = (float) mean, scale = 1.0f / std::sqrt ((float) variance + 1.0e-5f);
            for (int k = 0; k < hidden; ++k)
                x[k] = std::max (0.0f, (x[k] - m) * scale * w.normGain[(size_t) k] + w.normOffset[(size_t) k]);
        }

        for (size_t l = 0; l < w.layers.size(); ++l)
        {
            const auto& layer = w.layers[l];

            for (size_t c = 0; c < channels.size(); ++c)
            {
                auto& ch = channels[c];
                std::copy (layer.inputOffset.begin(), layer.inputOffset.end(), ch.inputGates.begin());
                accumulators[c] = ch.inputGates.data();
                // Layers above the first read the state the layer below has just written for this
                // same frame, so layers must run in order.
                layerInputs[c] = l == 0 ? ch.projected.data() : ch.states[l - 1].data();
            }
            multiplyAdd (layer.inputWeights, accumulators.data(), layerInputs.data(), false);

            for (size_t c = 0; c < channels.size(); ++c)
            {
                auto& ch = channels[c];
                std::copy (layer.recurrentOffset.begin(), layer.recurrentOffset.end(), ch.recurrentGates.begin());
                accumulators[c] = ch.recurrentGates.data();
                // This is still the previous frame's state; it must not be updated until the
                // recurrent product is finished.
                layerInputs[c] = ch.states[l].data();
            }
            multiplyAdd (layer.recurrentWeights, accumulators.data(), layerInputs.data(), false);

            for (auto& ch : channels)
            {
                const float* ig = ch.inputGates.data();
                const float* rg = ch.recurrentGates.data();
                float* h = ch.states[l].data();

                for (int k = 0; k < hidden; ++k)
                {
                    const float r = sigmoid (ig[k] + rg[k]);
                    const float z = sigmoid (ig[hidden + k] + rg[hidden + k]);
                    // The reset gate scales the finished recurrent product, not the state going
                    // into it, which lets one matrix pass serve all three gate blocks.
                    const float n = std::tanh (ig[2 * hidden + k] + r * rg[2 * hidden + k]);
                    // The update gate is the share of the old state that stays: with z = 0.9, n =
                    // 0.5 and an old value of 0, the new one is 0.05.
                    h[k] = (1.0f - z) * n + z * h[k];
                }
            }
        }

        for (size_t c = 0; c < channels.size(); ++c)
        {
            auto& ch = channels[c];
            std::copy (w.outputOffset.begin(), w.outputOffset.end(), ch.logits.begin());
            accumulators[c] = ch.logits.data();
            layerInputs[c] = ch.states.back().data();
        }
        multiplyAdd (w.output, accumulators.data(), layerInputs.data(), false);

        const float amount = std::clamp (strength, 0.0f, 1.0f);

        for (auto& ch : channels)
        {
            float* spectrum = ch.spectrum.data();

            for (int i = 0; i < spectrumBins; ++i)
            {
                // When the FFT has more bins than the network, those above its range reuse its top
                // logit.
                const float logit = ch.logits[(size_t) std::min (i, w.bins - 1)];
                const float mask = w.maskFloor + (1.0f - w.maskFloor) * sigmoid (logit);
                // Strength blends between unity and the mask: at 0.5 a mask of 0.2 gives 1 - 0.5 ×
                // 0.8 = 0.6. Scaling both parts by one real gain leaves the bin's phase alone.
                const float gain = 1.0f - amount * (1.0f - mask);
                spectrum[2 * i] *= gain;
                spectrum[2 * i + 1] *= gain;
            }

            fft->performRealOnlyInverseTransform (spectrum);

            float* out = ch.outputBuffer.data();
            // Moves the sum on by one hop and clears the space that opens at the end, so that the
            // new frame adds to earlier frames and not to stale samples.
            std::copy (out + hop, out + fftSize, out);
            std::fill (out + fftSize - hop, out + fftSize, 0.0f);
            juce::FloatVectorOperations::addWithMultiply (out, spectrum, window.data(), fftSize);
            // Only the first hop is normalised, because it has now received its last overlapping
            // frame; the rest still awaits more and would be scaled repeatedly.
            juce::FloatVectorOperations::multiply (out, overlapNorm.data(), hop);
        }
    }
}
