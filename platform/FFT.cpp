/*
 * Runs complex and real Fourier transforms through FFTW plans made once per object and reused for
 * every call. FFTW's planner is not thread-safe, so plans are made and destroyed under one
 * process-wide lock, while transforms run without it. Caller arrays that don't suit a plan are
 * routed through two work buffers owned by the object. Because calls share those buffers, one
 * object must not transform on two threads at once.
 */
#include "FFT.h"

#include <fftw3.h>

#include <cstring>

namespace varn
{
    namespace
    {
        // A plan made on fftwf_malloc'd arrays runs on other arrays of the same alignment only.
        bool aligned (const void* p) noexcept
        {
            return fftwf_alignment_of (static_cast<float*> (const_cast<void*> (p))) == 0;
        }
    }

    // Each buffer holds n complex values, or 2n floats, which is room for either the complex or
    // the real layout. All four plans are out of place, reading in and writing out, so they may
    // only be run on two different arrays.
    struct FFT::Plans
    {
        fftwf_complex* in = nullptr;
        fftwf_complex* out = nullptr;
        fftwf_plan forward = nullptr, inverse = nullptr, realForward = nullptr, realInverse = nullptr;

        explicit Plans (int n)
            : in (fftwf_alloc_complex ((size_t) n)), out (fftwf_alloc_complex ((size_t) n))
        {
            // ESTIMATE plans never touch the arrays while planning.
            forward = fftwf_plan_dft_1d (n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
            inverse = fftwf_plan_dft_1d (n, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
            realForward = fftwf_plan_dft_r2c_1d (n, (float*) in, out, FFTW_ESTIMATE);
            realInverse = fftwf_plan_dft_c2r_1d (n, in, (float*) out, FFTW_ESTIMATE);
        }

        ~Plans()
        {
            for (auto p : { forward, inverse, realForward, realInverse })
                fftwf_destroy_plan (p);
            fftwf_free (in);
            fftwf_free (out);
        }

        /** The input as an array the plans may read: the caller's own when aligned. */
        template <typename T>
        T* source (T* data, size_t floats) noexcept
        {
            // An unaligned input is copied to the aligned work buffer, where floats counts single
            // floats, not complex values.
            if (aligned (data))
                return data;
            std::memcpy (in, data, floats * sizeof (float));
            return reinterpret_cast<T*> (in);
        }
    };

    std::mutex& FFT::planLock() noexcept
    {
        static std::mutex lock;
        return lock;
    }

    // The order is a power of two: order 10 gives 1024 points.
    FFT::FFT (int order) : FFT (Length { 1 << order })
    {
        jassert (order >= 0 && order < 31);
    }

    FFT::FFT (Length length) : size (length.value)
    {
        jassert (size > 0);
        const std::lock_guard<std::mutex> lock (planLock());
        plans = std::make_unique<Plans> (size);
    }

    FFT::~FFT()
    {
        const std::lock_guard<std::mutex> lock (planLock());
        // Reset explicitly while the lock is held; left to the member's own destructor, the plans
        // would go after the lock was released.
        plans.reset();
    }

    void FFT::perform (const juce::dsp::Complex<float>* input, juce::dsp::Complex<float>* output, bool inverse) noexcept
    {
        auto* in = plans->source (reinterpret_cast<fftwf_complex*> (const_cast<juce::dsp::Complex<float>*> (input)), (size_t) size * 2);
        auto* out = reinterpret_cast<fftwf_complex*> (output);
        // A caller transforming in place passes the same array twice, which the plans can't take,
        // so the result goes to the work buffer first.
        const bool direct = aligned (out) && out != in;
        fftwf_execute_dft (inverse ? plans->inverse : plans->forward, in, direct ? out : plans->out);

        const auto floats = size * 2;
        // FFTW doesn't normalise, so the inverse is scaled by 1/size to bring a forward and
        // inverse pair back to the original values.
        if (inverse)
            juce::FloatVectorOperations::multiply ((float*) output, (const float*) (direct ? out : plans->out), 1.0f / (float) size, floats);
        else if (! direct)
            std::memcpy (output, plans->out, (size_t) floats * sizeof (float));
    }

    void FFT::performRealOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies) noexcept
    {
        if (size == 1)
            return;

        fftwf_execute_dft_r2c (plans->realForward, plans->source (data, (size_t) size), plans->out);
        // For size 8, the 8 real inputs give bins 0 to 4, which fill 10 floats, so data must be
        // longer than the input it carries.
        std::memcpy (data, plans->out, (size_t) (size + 2) * sizeof (float));

        if (! onlyCalculateNonNegativeFrequencies)
        {
            auto* bins = reinterpret_cast<juce::dsp::Complex<float>*> (data);
            // The spectrum of real input is conjugate-symmetric: for size 8, bins 5, 6 and 7 come
            // from bins 3, 2 and 1. This needs room for 2 * size floats.
            for (int i = size / 2 + 1; i < size; ++i)
                bins[i] = std::conj (bins[size - i]);
        }
    }

    void FFT::performRealOnlyInverseTransform (float* data) noexcept
    {
        if (size == 1)
            return;

        // A complex-to-real plan overwrites its input, which is the caller's array anyway.
        auto* bins = plans->source (reinterpret_cast<fftwf_complex*> (data), (size_t) (size + 2));
        // Only the non-negative bins are read, so the mirrored half need not be filled in.
        fftwf_execute_dft_c2r (plans->realInverse, bins, (float*) plans->out);
        juce::FloatVectorOperations::multiply (data, (const float*) plans->out, 1.0f / (float) size, size);
    }

    void FFT::performFrequencyOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies) noexcept
    {
        if (size == 1)
            return;

        performRealOnlyForwardTransform (data, onlyCalculateNonNegativeFrequencies);
        const auto bins = onlyCalculateNonNegativeFrequencies ? size / 2 + 1 : size;
        auto* spectrum = reinterpret_cast<const juce::dsp::Complex<float>*> (data);
        // Working upwards is safe in place: magnitude i goes to float i, while bin i sits at
        // floats 2i and 2i + 1, so no unread bin is overwritten.
        for (int i = 0; i < bins; ++i)
            data[i] = std::abs (spectrum[i]);
        // Clears the leftover spectrum up to 2 * size floats, even with only the non-negative
        // bins: size 8 leaves 5 magnitudes and 11 zeros.
        std::fill (data + bins, data + 2 * size, 0.0f);
    }
}
