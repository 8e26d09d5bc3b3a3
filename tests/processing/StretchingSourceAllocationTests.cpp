/*
 * Counts heap allocations on the thread that pulls audio from a StretchingSource, across a seek
 * and 16 blocks at five speed and pitch settings. A generated sine feeds the stretcher, which is
 * set up and given time to become ready before counting starts. The count has to stay at zero
 * while the output still carries sound.
 */
#include "processing/StretchingSource.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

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
                // The phase comes from the absolute position, so the sine is unbroken across
                // blocks; 0.0576 radians a frame is about 440 Hz at 48 kHz.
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

    TEST (StretchingSource, PullingThreadNeverAllocates)
    {
        if (! ScopedAllocationCount::isAvailable())
            GTEST_SKIP() << "allocations cannot be counted in this build";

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
                // Waits at most 200 x 5 ms = 1 s, outside the counted scope.
                for (int i = 0; i < 200 && ! s.isStretcherReady(); ++i)
                    juce::Thread::sleep (5);

                long allocations = 0;
                {
                    // The counter's scope closes before the expectations, so nothing they allocate
                    // is counted.
                    const ScopedAllocationCount counter;
                    s.setNextReadPosition (seek * 100000);
                    for (int b = 0; b < 16; ++b)
                        s.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, c.block));
                    allocations = counter.get();
                }
                EXPECT_EQ (allocations, 0) << "after seek " << seek;
                // Silence would pass the count too, so the last block needs a peak above 0.1 from
                // a source that peaks at 0.5.
                EXPECT_GT (buffer.getMagnitude (0, 0, c.block), 0.1f);
            }
        }
    }
}
