#include "audio/ReadAheadSource.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Every sample holds its own position (channel c adds c * 0.25), so a copy shows where it came from.
        struct PositionSource final : juce::PositionableAudioSource
        {
            void prepareToPlay (int, double) override {}
            void releaseResources() override {}
            void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
            {
                for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                    for (int i = 0; i < info.numSamples; ++i)
                        info.buffer->setSample (c, info.startSample + i, (float) (position + i) + 0.25f * (float) c);
                position += info.numSamples;
            }
            void setNextReadPosition (juce::int64 p) override { position = p; ++seeks; }
            juce::int64 getNextReadPosition() const override { return position; }
            juce::int64 getTotalLength() const override { return length; }
            bool isLooping() const override { return looping; }
            void setLooping (bool l) override { looping = l; }

            juce::int64 position = 0, length = 1 << 30;
            std::atomic<bool> looping { false };
            int seeks = 0;
        };

        juce::AudioBuffer<float> pull (ReadAheadSource& source, int channels, int n)
        {
            juce::AudioBuffer<float> block (channels, n);
            block.clear();
            for (int i = 0; i < n; ++i)
                block.setSample (0, i, -1.0f);
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, n));
            return block;
        }
    }

    TEST (ReadAheadSource, RingLengthIsAtLeast1024AndTwoBlocks)
    {
        PositionSource s;
        juce::TimeSliceThread thread ("test");
        ReadAheadSource small (s, thread, 500, 2);
        small.prepareToPlay (256, 0.0);
        EXPECT_EQ (small.getRingLength(), 1024);
        small.prepareToPlay (4096, 0.0);
        EXPECT_EQ (small.getRingLength(), 8192);
    }

    TEST (ReadAheadSource, BlocksPlayWhatIsHeldAndSilenceForTheRest)
    {
        PositionSource s;
        juce::TimeSliceThread thread ("idle"); // never started: the test reads the chunks itself
        ReadAheadSource ahead (s, thread, 8192, 3);

        auto block = pull (ahead, 2, 512); // unprepared: silence, time stands still
        EXPECT_EQ (block.getSample (0, 0), 0.0f);
        EXPECT_EQ (ahead.getNextReadPosition(), 0);

        ahead.prepareToPlay (512, 0.0);
        block = pull (ahead, 2, 512); // nothing read yet: silence, and time stands still
        EXPECT_EQ (block.getSample (0, 100), 0.0f);
        EXPECT_EQ (ahead.getNextReadPosition(), 0);
        EXPECT_TRUE (ahead.isHolding());

        ASSERT_TRUE (ahead.readNextChunk()); // 2048 samples at most per chunk
        EXPECT_EQ (ahead.getValidRange (4096), juce::Range<juce::int64> (0, 2048));

        block = pull (ahead, 4, 4096);
        EXPECT_EQ (block.getSample (0, 0), 0.0f);
        EXPECT_EQ (block.getSample (0, 2047), 2047.0f);
        EXPECT_EQ (block.getSample (1, 2047), 2047.25f);
        EXPECT_EQ (block.getSample (0, 2048), 0.0f); // the unread half is silent
        EXPECT_EQ (block.getSample (3, 10), 0.0f);   // channels beyond the ring's are cleared
        EXPECT_EQ (ahead.getNextReadPosition(), 4096);
        EXPECT_FALSE (ahead.isHolding());

        // A source that never delivers holds the clock for about a second, then time runs on
        // and the ring catches up when it can, as with a slow disk.
        ahead.setNextReadPosition (100000);
        int heldBlocks = 0;
        while (ahead.getNextReadPosition() == 100000 && heldBlocks < 1000)
        {
            EXPECT_EQ (pull (ahead, 2, 512).getSample (0, 7), 0.0f);
            ++heldBlocks;
        }
        EXPECT_EQ (heldBlocks, 48000 / 512 + 2);
        pull (ahead, 2, 512);
        EXPECT_EQ (ahead.getNextReadPosition(), 100000 + 2 * 512);
    }

    TEST (ReadAheadSource, KeepsAtMostTheRingLessFourAhead)
    {
        PositionSource s;
        juce::TimeSliceThread thread ("idle");
        ReadAheadSource ahead (s, thread, 32768, 2);
        ahead.prepareToPlay (512, 0.0);
        int chunks = 0;
        while (ahead.readNextChunk())
            ++chunks;
        EXPECT_EQ (chunks, 16); // 32764 in chunks of 2048
        EXPECT_EQ (ahead.getValidRange (40000), juce::Range<juce::int64> (0, 32764));

        // Small movements of the window cause no read; larger ones read on from the end, wrapping the ring.
        pull (ahead, 2, 512);
        EXPECT_FALSE (ahead.readNextChunk());
        pull (ahead, 2, 512);
        ASSERT_TRUE (ahead.readNextChunk());
        EXPECT_EQ (ahead.getValidRange (40000), juce::Range<juce::int64> (0, 32764));
        for (int i = 0; i < 70; ++i)
        {
            const auto block = pull (ahead, 2, 512);
            EXPECT_EQ (block.getSample (0, 7), (float) (1024 + 512 * i + 7));
            ahead.readNextChunk();
        }
    }

    TEST (ReadAheadSource, JumpsAndLoopingEmptyTheRing)
    {
        PositionSource s;
        juce::TimeSliceThread thread ("idle");
        ReadAheadSource ahead (s, thread, 8192, 2);
        ahead.prepareToPlay (512, 0.0);
        ahead.readNextChunk();
        ahead.readNextChunk();
        EXPECT_EQ (ahead.getValidRange (8192), juce::Range<juce::int64> (0, 4096));

        ahead.setNextReadPosition (3000);
        ASSERT_TRUE (ahead.readNextChunk());
        ahead.setNextReadPosition (100); // back before the held range
        ASSERT_TRUE (ahead.readNextChunk());
        EXPECT_EQ (ahead.getValidRange (8192), juce::Range<juce::int64> (0, 2048));
        EXPECT_EQ (pull (ahead, 2, 16).getSample (0, 5), 105.0f);

        s.looping = true;
        ASSERT_TRUE (ahead.readNextChunk());
        EXPECT_EQ (ahead.getValidRange (8192), juce::Range<juce::int64> (0, 2048)); // refilled from 116
        EXPECT_EQ (pull (ahead, 2, 16).getSample (0, 0), 116.0f);
    }

    TEST (ReadAheadSource, LoopingPositionWrapsAtTheSourceLength)
    {
        PositionSource s;
        s.length = 1000;
        s.looping = true;
        juce::TimeSliceThread thread ("idle");
        ReadAheadSource ahead (s, thread, 1024, 2);
        ahead.setNextReadPosition (2500);
        EXPECT_EQ (ahead.getNextReadPosition(), 500);
    }

    TEST (ReadAheadSource, ThePreparedRingFillsOnTheThread)
    {
        PositionSource s;
        juce::TimeSliceThread thread ("Varn read-ahead");
        thread.startThread();
        ReadAheadSource ahead (s, thread, 32768, 2);
        ahead.prepareToPlay (512, 48000.0);
        EXPECT_TRUE (ahead.waitUntilReady (16000, 2000));

        for (int b = 0; b < 100; ++b) // the thread keeps ahead of a reader that plays on
        {
            ASSERT_TRUE (ahead.waitUntilReady (512, 2000));
            const auto block = pull (ahead, 2, 512);
            ASSERT_EQ (block.getSample (1, 511), (float) (512 * b + 511) + 0.25f);
        }
        ahead.releaseResources();
        thread.stopThread (1000);
    }

    TEST (ReadAheadSource, ARestartEmptiesTheRingAndHoldsTimeUntilACushionIsRead)
    {
        // As at a speed change: what the ring holds is in the old time scale. A slow source
        // (a stretcher starting) is waited for, not skipped past block after block, until
        // two chunks (4096 samples) are held.
        PositionSource s;
        juce::TimeSliceThread thread ("idle");
        ReadAheadSource ahead (s, thread, 32768, 2);
        ahead.prepareToPlay (512, 0.0);
        ASSERT_TRUE (ahead.readNextChunk());
        ASSERT_TRUE (ahead.readNextChunk()); // a start holds for the same cushion
        EXPECT_EQ (pull (ahead, 2, 512).getSample (0, 10), 10.0f);

        ahead.restartAt (100000);
        for (int chunk = 0; chunk < 2; ++chunk)
        {
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ (pull (ahead, 2, 512).getSample (0, 10), 0.0f) << chunk;
                EXPECT_EQ (ahead.getNextReadPosition(), 100000) << chunk;
            }
            ASSERT_TRUE (ahead.readNextChunk());
        }
        EXPECT_EQ (pull (ahead, 2, 512).getSample (0, 0), 100000.0f);
        EXPECT_EQ (ahead.getNextReadPosition(), 100512);
    }
}
