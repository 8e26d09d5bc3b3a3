/*
 * Drives OfflineDevice, an audio device without hardware, through the open, start, callback and
 * stop steps of a sound card, then through a JUCE device manager. Two callbacks stand for the
 * program: EchoCallback adds a constant so that even silence sounds, QuietCallback leaves the
 * outputs silent. waitForSamples() takes a running total, so the tests wait for an amount of
 * audio, and what EchoCallback recorded is read after stop().
 */
#include "platform/OfflineDeviceType.h"

#include "platform/AudioActivity.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Copies each input to the output of the same number, plus a constant, and counts blocks.
        struct EchoCallback final : juce::AudioIODeviceCallback
        {
            void audioDeviceIOCallbackWithContext (const float* const* ins, int numIns, float* const* outs, int numOuts,
                                                   int n, const juce::AudioIODeviceCallbackContext&) override
            {
                // The 0.5 shows that a sample went through this callback even where the input is
                // silent or has no such channel.
                for (int c = 0; c < numOuts; ++c)
                    for (int i = 0; i < n; ++i)
                        outs[c][i] = (c < numIns ? ins[c][i] : 0.0f) + 0.5f;
                blocks++;
            }
            void audioDeviceAboutToStart (juce::AudioIODevice* d) override { rate = d->getCurrentSampleRate(); }
            void audioDeviceStopped() override { stopped = true; }

            // blocks is counted while the device runs, hence atomic; rate and stopped are read
            // only after stop() has returned.
            std::atomic<int> blocks { 0 };
            double rate = 0;
            bool stopped = false;
        };

        // Leaves the outputs as the device cleared them.
        struct QuietCallback final : juce::AudioIODeviceCallback
        {
            void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                                   const juce::AudioIODeviceCallbackContext&) override {}
            void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
            void audioDeviceStopped() override {}
        };

        // Polls for about 5 seconds or more before giving up, then asks once more so that a rest
        // begun during the last sleep still counts.
        bool becomesResting (const OfflineDevice& device)
        {
            for (int i = 0; i < 5000 && ! device.isResting(); ++i)
                juce::Thread::sleep (1);
            return device.isResting();
        }
    }

    TEST (OfflineDevice, FeedsInputsCapturesOutputsAndStopsWhenAsked)
    {
        OfflineDevice device ("Offline", 2, 2);
        // Sample i holds i / 1000, so a captured value tells which input sample it came from.
        juce::AudioBuffer<float> input (1, 300);
        for (int i = 0; i < 300; ++i)
            input.setSample (0, i, (float) i / 1000.0f);
        device.setInput (input);
        device.setPace (0);
        device.setStopAfter (512);
        device.setCaptureCapacity (1000);

        // The channel sets are bit masks: 3 opens channels 0 and 1.
        ASSERT_TRUE (device.open (3, 3, 8000, 128).isEmpty());
        EchoCallback cb;
        device.start (&cb);
        ASSERT_TRUE (device.waitForSamples (512, 2000));
        // Leaves time for a block past the limit to arrive, which the count of blocks below would
        // then show.
        juce::Thread::sleep (20);
        device.stop();

        EXPECT_EQ (cb.rate, 8000.0);
        EXPECT_TRUE (cb.stopped);
        EXPECT_EQ (cb.blocks.load(), 4); // 512 / 128, no block beyond the limit
        const auto captured = device.getCaptured();
        ASSERT_EQ (captured.getNumChannels(), 2);
        ASSERT_EQ (captured.getNumSamples(), 512);
        for (int c = 0; c < 2; ++c) // the mono input feeds both inputs, then silence
        {
            // The input ends inside the third block, after sample 299: its last value is 0.299,
            // and from 300 on only the added 0.5 is left.
            EXPECT_FLOAT_EQ (captured.getSample (c, 299), 0.299f + 0.5f);
            EXPECT_FLOAT_EQ (captured.getSample (c, 300), 0.5f);
        }
    }

    TEST (OfflineDevice, PacedLikeASoundCard)
    {
        OfflineDevice device ("Offline", 0, 2);
        ASSERT_TRUE (device.open (0, 3, 48000, 480).isEmpty());
        EchoCallback cb;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        device.start (&cb);
        ASSERT_TRUE (device.waitForSamples (4800, 2000)); // 100 ms of audio
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        device.stop();
        // Ten blocks of 480 at 48 kHz last 100 ms. A device that ran free would finish far below
        // 80 ms; the upper limit leaves room for a busy machine.
        EXPECT_GT (elapsed, 80.0);
        EXPECT_LT (elapsed, 400.0);
    }

    // Ten times real time: half a second of silence is 48 blocks of 512 at 48 kHz. A rest looks
    // again only after a minute here, so only a wake brings blocks within the test's waits.
    TEST (OfflineDevice, RestsOnlyWhileQuietAndAWakeOrAHoldBringsItBackAtOnce)
    {
        const int block = 512;
        const struct { const char* what; bool rests; int inputs; bool sounding; bool rested; } cases[] {
            { "told to rest, silent, no input",  true,  0, false, true  },
            { "not told to rest",                false, 0, false, false },
            { "an input open (monitoring)",      true,  2, false, false },
            { "its callback sounding",           true,  0, true,  false },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            OfflineDevice device ("Offline", 2, 2);
            device.setPace (10);
            device.setRestsWhileQuiet (c.rests, 60000);
            ASSERT_TRUE (device.open (c.inputs > 0 ? 3 : 0, 3, 48000, block).isEmpty());
            EchoCallback sounding;
            QuietCallback quiet;
            device.start (c.sounding ? static_cast<juce::AudioIODeviceCallback*> (&sounding) : &quiet);

            if (! c.rested)
            {
                // 200 blocks are about 2.1 seconds of audio, four times the silence needed for a
                // rest, and take about 0.2 seconds at this pace. A device that rested wrongly
                // would stop short of the count.
                EXPECT_TRUE (device.waitForSamples (200 * block, 5000));
                EXPECT_FALSE (device.isResting());
                device.stop();
                continue;
            }

            ASSERT_TRUE (becomesResting (device));
            {
                const AudioActivity::Hold playing;
                // The target is the total so far plus 20 blocks, since the blocks from before the
                // rest are already counted.
                EXPECT_TRUE (device.waitForSamples (device.getSamplesProcessed() + 20 * block, 3000));
                // Held, it keeps pace beyond its half second of silence.
                EXPECT_TRUE (device.waitForSamples (device.getSamplesProcessed() + 100 * block, 3000));
                EXPECT_FALSE (device.isResting());
            }
            // The hold ended with its scope, so the device may rest again once it has been silent
            // long enough.
            ASSERT_TRUE (becomesResting (device));
            AudioActivity::wake();
            EXPECT_TRUE (device.waitForSamples (device.getSamplesProcessed() + 20 * block, 3000));
            ASSERT_TRUE (becomesResting (device));
            device.stop(); // a resting device stops at once
        }
    }

    TEST (OfflineDeviceType, ServesAnAudioDeviceManager)
    {
        juce::AudioDeviceManager manager;
        manager.addAudioDeviceType (std::make_unique<OfflineDeviceType> (2, 4));
        manager.setCurrentAudioDeviceType (OfflineDeviceType::typeName, true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = OfflineDeviceType::typeName;
        setup.inputDeviceName = OfflineDeviceType::typeName;
        setup.sampleRate = 44100;
        setup.bufferSize = 256;
        // With these left on, the manager would pick the channels itself instead of using the two
        // sets below.
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.inputChannels.setRange (0, 2, true);
        setup.outputChannels.setRange (0, 4, true);
        ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());

        // The manager owns the device, so this pointer is good only until closeAudioDevice().
        auto* device = dynamic_cast<OfflineDevice*> (manager.getCurrentAudioDevice());
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getCurrentSampleRate(), 44100.0);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
        EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 4);
        EXPECT_EQ (device->getOutputChannelNames()[3], "Output 4");
        manager.closeAudioDevice();
    }
}
