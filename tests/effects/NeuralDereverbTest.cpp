/*
 * Tests which weight files the reader accepts, how half floats decode, and what the streaming
 * engine does to sound. Weight sets are built in memory, turned into bytes and read back through
 * the engine's own reader, so the audio tests also depend on that reader. One test compares the
 * output with a slow double-precision run of the same network; others use zero matrices and chosen
 * output offsets, so the gain of each bin is known beforehand. With weights loaded the output
 * trails the input by one FFT frame, and the comparisons shift by that much.
 */
#include "effects/NeuralDereverb.h"

#include "DereverbWeightsFile.h"
#include "SignalTestSupport.h"

#include <gtest/gtest.h>

#include <complex>

namespace varn
{
    using namespace test;

    namespace
    {
        std::shared_ptr<const NeuralDereverb::Weights> read (const DereverbWeightsFile& file)
        {
            // The reader gets only a pointer and a size, so the block is kept in a local that
            // lives until the call returns.
            const auto block = file.bytes();
            return NeuralDereverb::readWeights (block.getData(), block.getSize());
        }

        // Weights whose mask is the same for every frame: zero matrices, so only the output
        // offsets (per bin) decide the logits.
        DereverbWeightsFile constantMask (const std::function<double (int bin)>& logit)
        {
            auto file = DereverbWeightsFile::make (513, 4, 1, [] { return 0.0; });
            for (int b = 0; b < 513; ++b)
                file.outputOffset[(size_t) b] = logit (b);
            return file;
        }

        // Takes the audio by value and processes that copy, so callers can still compare with
        // their own input. The default block of 480 is no multiple of the 256-sample hop at 48
        // kHz, so frames come due inside blocks.
        juce::AudioBuffer<float> runEngine (NeuralDereverb& engine, juce::AudioBuffer<float> audio, int block = 480)
        {
            streamThrough (engine, audio, block);
            return audio;
        }

        // A plain double-precision run of the network over the first frames of a mono stream,
        // giving the engine's output samples hop .. (frames + 1) × hop − 1.
        std::vector<double> reference (const DereverbWeightsFile& w, const std::vector<float>& x, int frames)
        {
            const int N = 1024, hop = 256, spectrumBins = 513, B = w.bins, H = w.hidden;
            const double pi = std::numbers::pi;
            std::vector<double> window ((size_t) N), accumulated ((size_t) (N + frames * hop), 0.0);
            // Dividing by N rather than N − 1 makes the window periodic, so its squares taken a
            // quarter frame apart add up to 1.5 at every position.
            for (int i = 0; i < N; ++i)
                window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * pi * i / N);

            std::vector<std::vector<double>> states (w.layers.size(), std::vector<double> ((size_t) H, 0.0));
            const auto sigmoid = [] (double v) { return 1.0 / (1.0 + std::exp (-v)); };

            // Frame 0 would hold only samples before the start. With three frames the last output
            // comes from index 767 of `accumulated`, and a fourth frame would begin adding at 768,
            // so nothing is left out at the end either.
            for (int f = 1; f <= frames; ++f)
            {
                // The frame holds stream samples f·hop − N … f·hop − 1 (zeros before the start).
                std::vector<double> frame ((size_t) N);
                for (int i = 0; i < N; ++i)
                {
                    const int s = f * hop - N + i;
                    frame[(size_t) i] = (s >= 0 ? x[(size_t) s] : 0.0) * window[(size_t) i];
                }

                std::vector<std::complex<double>> X ((size_t) spectrumBins);
                for (int k = 0; k < spectrumBins; ++k)
                    for (int i = 0; i < N; ++i)
                        X[(size_t) k] += frame[(size_t) i] * std::polar (1.0, -2.0 * pi * k * i / N);

                std::vector<double> features ((size_t) B), projected ((size_t) H);
                for (int b = 0; b < B; ++b)
                    features[(size_t) b] = std::pow (std::max (std::abs (X[(size_t) b]), 1.0e-8), 0.3);

                for (int r = 0; r < H; ++r)
                {
                    projected[(size_t) r] = w.inputOffset[(size_t) r];
                    for (int c = 0; c < B; ++c)
                        projected[(size_t) r] += w.input[(size_t) (r * B + c)] * features[(size_t) c];
                }

                // Normalises across the hidden units of this one frame, with the variance divided
                // by H. The 1e-5 keeps the division finite when all units are equal.
                double mean = 0.0, variance = 0.0;
                for (double v : projected) mean += v / H;
                for (double v : projected) variance += (v - mean) * (v - mean) / H;
                for (int k = 0; k < H; ++k)
                    projected[(size_t) k] = std::max (0.0, (projected[(size_t) k] - mean) / std::sqrt (variance + 1.0e-5)
                                                               * w.normGain[(size_t) k] + w.normOffset[(size_t) k]);

                std::vector<double> layerInput = projected;
                for (size_t l = 0; l < w.layers.size(); ++l)
                {
                    const auto& L = w.layers[l];
                    auto& h = states[l];
                    // Both products stack three groups of H rows: reset gate, update gate, then
                    // candidate state. They are finished for all rows before any state changes,
                    // because each row of `rg` reads the whole old state.
                    std::vector<double> ig ((size_t) (3 * H)), rg ((size_t) (3 * H));
                    for (int r = 0; r < 3 * H; ++r)
                    {
                        ig[(size_t) r] = L.inputOffset[(size_t) r];
                        rg[(size_t) r] = L.recurrentOffset[(size_t) r];
                        for (int c = 0; c < H; ++c)
                        {
                            ig[(size_t) r] += L.inputWeights[(size_t) (r * H + c)] * layerInput[(size_t) c];
                            rg[(size_t) r] += L.recurrentWeights[(size_t) (r * H + c)] * h[(size_t) c];
                        }
                    }
                    for (int k = 0; k < H; ++k)
                    {
                        const double rr = sigmoid (ig[(size_t) k] + rg[(size_t) k]);
                        const double z = sigmoid (ig[(size_t) (H + k)] + rg[(size_t) (H + k)]);
                        // The reset gate scales the finished recurrent product, offset included.
                        // Scaling the old state before the multiplication would give other
                        // numbers.
                        const double n = std::tanh (ig[(size_t) (2 * H + k)] + rr * rg[(size_t) (2 * H + k)]);
                        // An update gate near 1 keeps the old value: with z = 0.9, n = 1 and an
                        // old value of 0, the new one is 0.1.
                        h[(size_t) k] = (1.0 - z) * n + z * h[(size_t) k];
                    }
                    layerInput = h;
                }

                std::vector<std::complex<double>> Y ((size_t) spectrumBins);
                for (int k = 0; k < spectrumBins; ++k)
                {
                    const int b = std::min (k, B - 1);
                    double logit = w.outputOffset[(size_t) b];
                    for (int c = 0; c < H; ++c)
                        logit += w.output[(size_t) (b * H + c)] * layerInput[(size_t) c];
                    Y[(size_t) k] = X[(size_t) k] * (w.maskFloor + (1.0 - w.maskFloor) * sigmoid (logit));
                }

                for (int i = 0; i < N; ++i)
                {
                    // Inverse transform from half a spectrum. Bins 0 and 512 have no mirror image
                    // and count once, bin 512 alternating in sign with i; the bins between count
                    // twice, for themselves and their conjugates.
                    double y = Y[0].real() + Y[(size_t) (N / 2)].real() * (i % 2 ? -1.0 : 1.0);
                    for (int k = 1; k < N / 2; ++k)
                        y += 2.0 * (Y[(size_t) k] * std::polar (1.0, 2.0 * pi * k * i / N)).real();
                    accumulated[(size_t) ((f - 1) * hop + i)] += y / N * window[(size_t) i];
                }
            }

            std::vector<double> out;
            for (int t = hop; t < (frames + 1) * hop; ++t)
            {
                const int j = t % hop;
                // All four window positions count even for the first outputs, where fewer frames
                // were added: the earlier frames would have been silent.
                double norm = 0.0;
                for (int k = 0; k < 4; ++k)
                    norm += window[(size_t) (j + k * hop)] * window[(size_t) (j + k * hop)];
                // The sample played at t was entered at t − N: index t − hop of `accumulated`.
                out.push_back (accumulated[(size_t) (t - hop)] / norm);
            }
            return out;
        }
    }

    TEST (NeuralDereverb, ReadsOnlyWellFormedWeightFiles)
    {
        // The exact size pins the layout: 3,671,040 matrix entries at two bytes, 8,193 offsets and
        // gains at four, and 24 bytes more.
        const auto full = DereverbWeightsFile::random (513, 512, 2, 0.01, 1).bytes();
        EXPECT_EQ (full.getSize(), 7374876u);
        EXPECT_NE (NeuralDereverb::readWeights (full.getData(), full.getSize()), nullptr);

        juce::MemoryBlock longer (full);
        longer.append ("", 1);
        EXPECT_EQ (NeuralDereverb::readWeights (longer.getData(), longer.getSize()), nullptr);
        EXPECT_EQ (NeuralDereverb::readWeights (full.getData(), full.getSize() - 1), nullptr);

        // Each file below is sized by the formula for its own header, so only the field is wrong.
        struct Case { const char* what; int version, bins, hidden, layers; float floor; bool reads; };
        // The rejected rows each change one field of the smallest file. A floor of 1 is refused
        // because floor + (1 − floor) × sigmoid would then be 1 whatever the network says.
        const Case cases[] = {
            { "smallest", 1, 2, 1, 1, 0.0f, true },
            { "version 2", 2, 2, 1, 1, 0.0f, false },
            { "8193 bins", 1, 8193, 1, 1, 0.0f, false },
            { "0 hidden units", 1, 2, 0, 1, 0.0f, false },
            { "9 layers", 1, 2, 1, 9, 0.0f, false },
            { "floor 1.0", 1, 2, 1, 1, 1.0f, false },
            { "floor just below 1", 1, 2, 1, 1, 0.99f, true },
        };

        for (const auto& c : cases)
        {
            auto file = DereverbWeightsFile::random (c.bins, c.hidden, c.layers, 0.5, 2);
            file.version = c.version;
            file.maskFloor = c.floor;
            EXPECT_EQ (read (file) != nullptr, c.reads) << c.what;
        }

        EXPECT_EQ (NeuralDereverb::readWeights ("VNDX", 4), nullptr);
    }

    TEST (NeuralDereverb, DecodesHalfFloats)
    {
        struct Case { uint16_t bits; float value; };
        // 0x3555 has exponent 13 and fraction 341, so its value is (1 + 341/1024) × 2^(13 − 15) =
        // 0.33325195. 0x0001 is the smallest subnormal and 0x7BFF the largest finite value.
        const Case cases[] = { { 0x3C00, 1.0f }, { 0xC000, -2.0f }, { 0x7BFF, 65504.0f }, { 0x0001, std::ldexp (1.0f, -24) },
                               { 0x0000, 0.0f }, { 0x3555, 0.33325195f },
                               { 0x7C00, std::numeric_limits<float>::infinity() },
                               { 0xFC00, -std::numeric_limits<float>::infinity() } };
        for (const auto& c : cases)
            EXPECT_EQ (NeuralDereverb::halfToFloat (c.bits), c.value) << std::hex << c.bits;

        // NaN compares unequal even to itself, so it cannot be a row in the table above.
        EXPECT_TRUE (std::isnan (NeuralDereverb::halfToFloat (0x7E00)));
    }

    TEST (NeuralDereverb, MatchesAPlainReferenceOfTheNetwork)
    {
        // Small, non-square layers, so that a matrix read in the wrong order gives other numbers.
        const auto file = DereverbWeightsFile::random (513, 8, 2, 0.5, 7);
        NeuralDereverb engine (read (file));
        ASSERT_TRUE (engine.hasWeights());
        engine.prepare (48000.0, 1);

        // Four hops make 1024 samples. The reference starts at output sample 256, so its index is
        // t − 256 and the engine's first hop is not compared.
        const int frames = 3, length = (frames + 1) * 256;
        auto audio = whiteNoise (1, length, -12.0, 5);
        const std::vector<float> x (audio.getReadPointer (0), audio.getReadPointer (0) + length);
        const auto expected = reference (file, x, frames);
        const auto output = runEngine (engine, audio, 100);

        for (int t = 256; t < length; ++t)
            ASSERT_NEAR (output.getSample (0, t), expected[(size_t) (t - 256)], 1.0e-4) << t;
    }

    TEST (NeuralDereverb, MaskLimitsFromPassThroughToTheFloor)
    {
        const double rate = 48000.0;
        const auto input = tones (1, 48000, rate, { { 1000.0, 0.25 } });

        struct Case { double logit; float strength; double expectedDb; };
        // 0.17782794 is −15 dB as a gain, which the mask falls to when the sigmoid is near 0.
        // Strength blends from no change towards the mask: at 0.5 the gain is 1 − 0.5 × 0.822 =
        // 0.589, about −4.6 dB.
        for (const auto& c : { Case { 60.0, 1.0f, 0.0 }, Case { -60.0, 0.0f, 0.0 }, Case { -60.0, 1.0f, -15.0 },
                               Case { -60.0, 0.5f, 20.0 * std::log10 (1.0 - 0.5 * (1.0 - 0.17782794)) } })
        {
            NeuralDereverb engine (read (constantMask ([&] (int) { return c.logit; })));
            engine.strength = c.strength;
            engine.prepare (rate, 1);
            const auto output = runEngine (engine, input);

            // The output is read 1024 samples later than the input, so both measurements cover the
            // same stretch of tone. Starting at 10000 leaves out the onset.
            const double change = toDb (toneAmplitude (output.getReadPointer (0, 10000), 30000, 1000.0, rate))
                                - toDb (toneAmplitude (input.getReadPointer (0, 10000 - 1024), 30000, 1000.0, rate));
            EXPECT_NEAR (change, c.expectedDb, 0.1) << c.logit << " " << c.strength;

            if (c.expectedDb == 0.0)
            {
                EXPECT_LT (maxDelayedDifference (output, input, 1024), 1.0e-5f) << c.logit;
            }
        }
    }

    TEST (NeuralDereverb, FrameSizeFollowsTheRate)
    {
        struct Case { double rate; int fftSize; };
        // The frame doubles as the rate rises, up to 4096 in these rows, and a rate of 0 gets
        // 1024. The size must be right even in an engine without weights.
        for (const auto& c : { Case { 0.0, 1024 }, Case { 22050.0, 512 }, Case { 32000.0, 512 }, Case { 44100.0, 1024 },
                               Case { 48000.0, 1024 }, Case { 88200.0, 2048 }, Case { 96000.0, 2048 },
                               Case { 176400.0, 4096 }, Case { 384000.0, 4096 } })
        {
            EXPECT_EQ (NeuralDereverb::getFftSize (c.rate), c.fftSize) << c.rate;
            NeuralDereverb engine (nullptr);
            engine.prepare (c.rate, 2);
            EXPECT_EQ (engine.getFftSize(), c.fftSize) << c.rate;
        }
    }

    TEST (NeuralDereverb, AtDoubleRatesTheUpperBinsTakeTheLastNetworkBin)
    {
        // Network bin 512 passes, every other bin goes to the floor: at 96 kHz the spectrum
        // bins 512 … 1024 (24 kHz and up) all pass.
        const double rate = 96000.0;
        // A 2048-sample frame at 96 kHz has bins 46.875 Hz apart. The 10 kHz tone lies near bin
        // 213 and drops to the floor; 30 kHz is bin 640, past the network's last bin, 512, whose
        // gain it takes.
        NeuralDereverb engine (read (constantMask ([] (int b) { return b == 512 ? 60.0 : -60.0; })));
        engine.prepare (rate, 1);
        EXPECT_EQ (engine.getFftSize(), 2048);

        const auto input = tones (1, 96000, rate, { { 10000.0, 0.2 }, { 30000.0, 0.2 } });
        const auto output = runEngine (engine, input);
        const auto change = [&] (double f)
        {
            return toDb (toneAmplitude (output.getReadPointer (0, 20000), 50000, f, rate))
                 - toDb (toneAmplitude (input.getReadPointer (0, 20000 - 2048), 50000, f, rate));
        };
        EXPECT_NEAR (change (10000.0), -15.0, 0.1);
        EXPECT_NEAR (change (30000.0), 0.0, 0.1);
    }

    TEST (NeuralDereverb, ChannelsAndMissingWeights)
    {
        const auto input = whiteNoise (3, 5000, -20.0, 9);

        // Without weights nothing changes, not even by a delay.
        NeuralDereverb bare (nullptr);
        bare.prepare (48000.0, 2);
        EXPECT_EQ (maxDelayedDifference (runEngine (bare, input), input, 0), 0.0f);

        // A third buffer channel beyond the two prepared passes untouched.
        NeuralDereverb engine (read (constantMask ([] (int) { return 60.0; })));
        engine.prepare (48000.0, 2);
        auto output = runEngine (engine, input);
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ (output.getSample (2, i), input.getSample (2, i));
        // These two buffers refer to existing channel data without copying it, so the originals
        // must outlive them. The const_cast is needed because the constructor takes writable
        // pointers.
        const juce::AudioBuffer<float> firstTwoOut (output.getArrayOfWritePointers(), 2, 5000);
        const juce::AudioBuffer<float> firstTwoIn (const_cast<float* const*> (input.getArrayOfReadPointers()), 2, 5000);
        EXPECT_LT (maxDelayedDifference (firstTwoOut, firstTwoIn, 1024), 1.0e-5f);
    }
}
