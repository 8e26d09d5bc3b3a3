/*
 * Compares the FFT class with a slow double-precision DFT for sizes 32 to 65536, then checks that
 * its transforms neither allocate nor vary between runs. Seeded noise goes into a Buffer at a
 * chosen alignment, the FFT transforms it, and Error gathers the difference from DirectDft at the
 * bins that binsToCheck picks. The accuracy test uses the same buffers for several transforms,
 * some of which overwrite their input, so it refills them before each one.
 */
#include "platform/FFT.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <vector>

namespace varn::test
{
    namespace
    {
        using Complex = std::complex<double>;

        /** The DFT by its definition in double precision, at chosen bins only (the large sizes
            would take minutes at every bin). sign -1 forward, +1 inverse (unscaled). */
        struct DirectDft
        {
            // Tabulates exp(+2 pi i m / n) once, so that at needs no trigonometry in its loop.
            explicit DirectDft (int n) : size (n), twiddles ((size_t) n)
            {
                for (int m = 0; m < n; ++m)
                    twiddles[(size_t) m] = std::polar (1.0, juce::MathConstants<double>::twoPi * m / n);
            }

            Complex at (const std::vector<Complex>& x, int k, int sign) const
            {
                Complex sum;
                // The mask stands in for a modulo, which holds only for sizes that are powers of
                // two. With n = 32, j = 5 and k = 7 the product 35 wraps to twiddle 3.
                const auto mask = (size_t) size - 1;
                for (size_t j = 0; j < (size_t) size; ++j)
                {
                    const auto& w = twiddles[(j * (size_t) k) & mask];
                    // The table holds the inverse direction's factors, so the forward transform
                    // conjugates them.
                    sum += x[j] * (sign < 0 ? std::conj (w) : w);
                }
                return sum;
            }

            int size;
            std::vector<Complex> twiddles;
        };

        // Small sizes get all their bins. Larger ones get 64: the 16 lowest, the 16 highest, 16
        // around n / 2 and 16 random ones, which may repeat some of the others. The edges and the
        // middle are where a real transform treats bins specially.
        std::vector<int> binsToCheck (int n)
        {
            std::vector<int> bins;
            if (n <= 2048)
            {
                for (int k = 0; k < n; ++k)
                    bins.push_back (k);
                return bins;
            }
            // Seeding with the size makes a failure repeat with the same bins.
            juce::Random random (n);
            for (int k = 0; k < 16; ++k)
                bins.insert (bins.end(), { k, n - 1 - k, n / 2 - 8 + k, random.nextInt (n) });
            return bins;
        }

        /** Largest error at the checked bins over the reference's RMS there. */
        struct Error
        {
            double worst = 0.0, power = 0.0;
            int count = 0;

            void add (Complex got, Complex expected)
            {
                worst = std::max (worst, std::abs (got - expected));
                power += std::norm (expected);
                ++count;
            }

            // Dividing by the RMS rather than by each expected value keeps bins near zero from
            // blowing up the ratio.
            double relative() const { return worst / std::sqrt (power / std::max (count, 1)); }
        };

        /** Buffers of 2n floats (what the class library's layout needs), at FFTW's alignment or
            one float past it. */
        struct Buffer
        {
            // A float vector starts on a multiple of 4 bytes, so at most 15 steps reach a 64-byte
            // boundary. One more float gives the unaligned case, and the 17 extra floats cover
            // both.
            Buffer (int floats, bool aligned) : storage ((size_t) floats + 17)
            {
                const auto address = reinterpret_cast<std::uintptr_t> (storage.data());
                while ((address + sizeof (float) * start) % 64 != 0)
                    ++start;
                start += aligned ? 0 : 1;
            }

            float* data() { return storage.data() + start; }

            std::vector<float> storage;
            size_t start = 0;
        };

        // The same seed gives the same signal, with parts from -1 up to 1. Real noise keeps
        // complex elements with a zero imaginary part, so DirectDft takes it unchanged.
        std::vector<Complex> noise (int n, bool real, juce::int64 seed)
        {
            juce::Random random (seed);
            std::vector<Complex> x ((size_t) n);
            for (auto& v : x)
                v = { random.nextDouble() * 2 - 1, real ? 0.0 : random.nextDouble() * 2 - 1 };
            return x;
        }
    }

    TEST (FFT, MatchesTheDirectDftAtEverySize)
    {
        constexpr double tolerance = 1.0e-5;

        for (int order = 5; order <= 16; ++order)
        {
            const int n = 1 << order;
            const DirectDft dft (n);
            const auto bins = binsToCheck (n);
            FFT fft (order);
            ASSERT_EQ (fft.getSize(), n);

            for (const bool aligned : { true, false })
            {
                SCOPED_TRACE (juce::String (n) + (aligned ? " aligned" : " unaligned"));
                // Each buffer has room for 2n complex values, twice what the complex transforms
                // use.
                Buffer a (4 * n, aligned), b (4 * n, aligned);
                auto* ca = reinterpret_cast<juce::dsp::Complex<float>*> (a.data());
                auto* cb = reinterpret_cast<juce::dsp::Complex<float>*> (b.data());

                // Complex forward and inverse, out of place and in place.
                const auto x = noise (n, false, order);
                for (const bool inverse : { false, true })
                    for (const bool inPlace : { false, true })
                    {
                        // An in-place pass leaves its result in ca, so the input is written again
                        // for each combination.
                        for (int j = 0; j < n; ++j)
                            ca[j] = { (float) x[(size_t) j].real(), (float) x[(size_t) j].imag() };
                        fft.perform (ca, inPlace ? ca : cb, inverse);
                        const auto* out = inPlace ? ca : cb;
                        Error e;
                        // DirectDft leaves the inverse unscaled, so dividing by n here expects
                        // perform to apply the 1/n itself.
                        for (auto k : bins)
                            e.add ({ out[k].real(), out[k].imag() }, dft.at (x, k, inverse ? 1 : -1) / (inverse ? (double) n : 1.0));
                        EXPECT_LT (e.relative(), tolerance) << "complex, inverse " << inverse << ", in place " << inPlace;
                    }

                // Real forward: bins 0 to n/2, and the negative frequencies when asked for.
                const auto r = noise (n, true, order + 100);
                for (const bool onlyNonNegative : { true, false })
                {
                    // The n real samples are packed at the front, and the spectrum then replaces
                    // them as complex values in the same memory.
                    for (int j = 0; j < n; ++j)
                        a.data()[j] = (float) r[(size_t) j].real();
                    fft.performRealOnlyForwardTransform (a.data(), onlyNonNegative);
                    Error e;
                    // Bins above n / 2 are promised only when the negative frequencies were asked
                    // for.
                    for (auto k : bins)
                        if (! onlyNonNegative || k <= n / 2)
                            e.add ({ ca[k].real(), ca[k].imag() }, dft.at (r, k, -1));
                    EXPECT_LT (e.relative(), tolerance) << "real forward, non-negative only " << onlyNonNegative;
                }

                // Frequency only: the magnitudes.
                for (int j = 0; j < n; ++j)
                    a.data()[j] = (float) r[(size_t) j].real();
                fft.performFrequencyOnlyForwardTransform (a.data(), true);
                {
                    Error e;
                    for (auto k : bins)
                        if (k <= n / 2)
                            e.add (a.data()[k], std::abs (dft.at (r, k, -1)));
                    EXPECT_LT (e.relative(), tolerance) << "magnitudes";
                    // With only the non-negative bins asked for, the slot after the last magnitude
                    // must be cleared, not left with old data.
                    EXPECT_EQ (a.data()[n / 2 + 1], 0.0f);
                }

                // Real inverse of a Hermitian spectrum: the real signal, scaled by 1/n.
                {
                    // A real signal needs X[n - k] = conj (X[k]). Bins 0 and n / 2 are their own
                    // mirrors, so their imaginary parts must be zero.
                    auto spectrum = noise (n, false, order + 200);
                    spectrum[0].imag (0.0);
                    spectrum[(size_t) n / 2].imag (0.0);
                    for (int k = 1; k < n / 2; ++k)
                        spectrum[(size_t) (n - k)] = std::conj (spectrum[(size_t) k]);
                    // The transform gets just bins 0 to n / 2, while the reference sums the whole
                    // mirrored spectrum.
                    for (int k = 0; k <= n / 2; ++k)
                        ca[k] = { (float) spectrum[(size_t) k].real(), (float) spectrum[(size_t) k].imag() };
                    fft.performRealOnlyInverseTransform (a.data());
                    Error e;
                    // Here the chosen bins serve as sample positions in the output.
                    for (auto j : bins)
                        e.add (a.data()[j], dft.at (spectrum, j, 1).real() / n);
                    EXPECT_LT (e.relative(), tolerance) << "real inverse";
                }
            }
        }
    }

    TEST (FFT, TransformsWithoutAllocatingAndGivesTheSameResultEveryTime)
    {
        if (! ScopedAllocationCount::isAvailable())
            GTEST_SKIP() << "allocations cannot be counted in this build";

        for (int order = 5; order <= 16; ++order)
        {
            const int n = 1 << order;
            FFT fft (order);
            for (const bool isAligned : { true, false })
            {
                SCOPED_TRACE (juce::String (n) + (isAligned ? " aligned" : " unaligned"));
                Buffer data (2 * n, isAligned), again (2 * n, isAligned), other (2 * n, isAligned);
                juce::Random random (order);
                for (int j = 0; j < n; ++j)
                    data.data()[j] = again.data()[j] = random.nextFloat() - 0.5f;

                auto* c = reinterpret_cast<juce::dsp::Complex<float>*> (data.data());
                auto* o = reinterpret_cast<juce::dsp::Complex<float>*> (other.data());
                {
                    // The FFT and the buffers exist before counting starts, so setup may allocate
                    // but the transforms may not.
                    const ScopedAllocationCount count;
                    fft.performRealOnlyForwardTransform (data.data(), true);
                    fft.performRealOnlyInverseTransform (data.data());
                    fft.performRealOnlyForwardTransform (again.data(), true);
                    fft.performRealOnlyInverseTransform (again.data());
                    fft.perform (c, o, false);
                    fft.perform (o, o, true);
                    fft.performFrequencyOnlyForwardTransform (other.data(), false);
                    EXPECT_EQ (count.get(), 0);
                }
                // Compares bits, with no tolerance. As data was also the input of the out-of-place
                // transform, this fails too if that call changed its first n floats.
                EXPECT_EQ (0, std::memcmp (data.data(), again.data(), (size_t) n * sizeof (float)));
            }
        }
    }
}
