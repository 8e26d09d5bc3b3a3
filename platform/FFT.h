#pragma once

#include <juce_dsp/juce_dsp.h>

#include <mutex>

namespace varn
{
    /** An FFT on FFTW (of a power of two, or of any length), with the class library's interface, layouts and scaling
        (juce::dsp::FFT's), so that an engine changes only the type it names.

        The plans and two work arrays are made in the constructor and freed in the destructor:
        make the object before the audio thread needs it. Performing allocates nothing and takes
        no lock. Only out-of-place plans are used, since FFTW's in-place ones allocate while they
        run; the result is copied back into the caller's array. Plans are made with
        FFTW_ESTIMATE, so the same input gives the same output on every run. One thread at a time
        per object (the work arrays are its own).
    */
    class FFT
    {
    public:
        explicit FFT (int order);

        /** Any length, where a frame's length is fixed by something outside (a speech model's
            400-sample frames): FFTW transforms it exactly, without padding. */
        struct Length { int value; };
        explicit FFT (Length length);
        ~FFT();

        int getSize() const noexcept { return size; }

        //==============================================================================
        /** Complex transform of getSize() values (input and output may be the same array); the
            inverse is scaled by 1 / getSize(). */
        void perform (const juce::dsp::Complex<float>* input, juce::dsp::Complex<float>* output, bool inverse) noexcept;

        /** In place over 2 * getSize() floats: the real input in the first getSize(), the
            spectrum as interleaved complex bins out. Bins 0 to getSize() / 2 always; the
            negative frequencies too unless onlyCalculateNonNegativeFrequencies. */
        void performRealOnlyForwardTransform (float* inputOutputData, bool onlyCalculateNonNegativeFrequencies = false) noexcept;

        /** In place over 2 * getSize() floats: complex bins 0 to getSize() / 2 in, the real
            signal (scaled by 1 / getSize()) in the first getSize() floats out. */
        void performRealOnlyInverseTransform (float* inputOutputData) noexcept;

        /** The forward transform's magnitudes, one per bin, in the first floats. */
        void performFrequencyOnlyForwardTransform (float* inputOutputData, bool onlyCalculateNonNegativeFrequencies = false) noexcept;

        //==============================================================================
        /** FFTW's planner is not thread-safe: every plan in the program is made and destroyed
            under this lock. */
        static std::mutex& planLock() noexcept;

    private:
        struct Plans;

        int size;
        std::unique_ptr<Plans> plans;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFT)
    };
}
