#include "processing/StretchingSource.h"

#include <gtest/gtest.h>

#include <cmath>

// Counts heap allocations made by the current thread while asked to, by standing in for the C
// library's allocator (sanitizer builds bring their own, so the check is left out there).
#if ! defined (__SANITIZE_ADDRESS__) && defined (__GLIBC__)
#define VARN_COUNT_ALLOCATIONS 1

namespace
{
    thread_local bool countingAllocations = false;
    thread_local long allocationCount = 0;
}

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t n)                 { if (countingAllocations) ++allocationCount; return __libc_malloc (n); }
    void* calloc (size_t n, size_t size)    { if (countingAllocations) ++allocationCount; return __libc_calloc (n, size); }
    void* realloc (void* p, size_t n)       { if (countingAllocations) ++allocationCount; return __libc_realloc (p, n); }
    void* aligned_alloc (size_t a, size_t n) { if (countingAllocations) ++allocationCount; return __libc_memalign (a, n); }
    void* memalign (size_t a, size_t n)     { if (countingAllocations) ++allocationCount; return __libc_memalign (a, n); }
    int posix_memalign (void** p, size_t a, size_t n)
    {
        if (countingAllocations) ++allocationCount;
        *p = __libc_memalign (a, n);
        return *p != nullptr ? 0 : 12; // ENOMEM
    }
}
#endif

namespace varn::test
{
    namespace
    {
        class SineSource : public juce::PositionableAudioSource
        {
        public:
            void prepareToPlay (int, double) override {}
            void releaseResources() override {}
            void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
            {
                for (int i = 0; i < info.numSamples; ++i)
                    for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                        info.buffer->setSample (c, info.startSample + i, (float) (0.5 * std::sin (0.0576 * (double) (position + i))));
                position += info.numSamples;
            }
            void setNextReadPosition (juce::int64 p) override { position = p; }
            juce::int64 getNextReadPosition() const override { return position; }
            juce::int64 getTotalLength() const override { return 1 << 26; }
            bool isLooping() const override { return false; }
            void setLooping (bool) override {}

        private:
            juce::int64 position = 0;
        };
    }

#if VARN_COUNT_ALLOCATIONS
    TEST (StretchingSource, PullingThreadNeverAllocates)
    {
        struct Case { double speed, semitones; int block; };
        for (const auto& c : { Case { 0.5, 0.0, 512 }, Case { 1.0, 7.0, 441 }, Case { 2.0, -12.0, 1024 },
                               Case { 0.25, 12.0, 256 }, Case { 1.5, 3.0, 5000 } })
        {
            SCOPED_TRACE (juce::String (c.speed) + "x, " + juce::String (c.semitones) + " st, " + juce::String (c.block));
            SineSource sine;
            StretchingSource s (sine);
            s.setSpeed (c.speed, c.semitones);
            s.prepareToPlay (c.block, 48000.0);

            juce::AudioBuffer<float> buffer (2, c.block);
            for (int seek = 0; seek < 3; ++seek)
            {
                for (int i = 0; i < 200 && ! s.isStretcherReady(); ++i)
                    juce::Thread::sleep (5);

                allocationCount = 0;
                countingAllocations = true;
                s.setNextReadPosition (seek * 100000);
                for (int b = 0; b < 16; ++b)
                    s.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, c.block));
                countingAllocations = false;
                EXPECT_EQ (allocationCount, 0) << "after seek " << seek;
                EXPECT_GT (buffer.getMagnitude (0, 0, c.block), 0.1f);
            }
        }
    }
#endif
}
