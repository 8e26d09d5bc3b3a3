/*
 * Feeds input blocks to a Recorder and compares the workspace it hands back with what went in.
 * Most tests call prepare, then start, play blocks through FakeDevice on the test thread, and call
 * stop, whose result readAll turns back into samples. The order matters: start refuses until
 * prepare has given it an input. One test runs on the paced OfflineDevice instead, and one calls
 * the callback from a second thread while the plugin chain is being replaced.
 */
#include "audio/Recorder.h"
#include "document/EditList.h"
#include "platform/OfflineDeviceType.h"
#include "plugins/InsertChain.h"

#include "SilentProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace varn
{
    namespace
    {
        // The seed is fixed, so two calls with the same arguments give the same samples. Values
        // stay within plus and minus the amplitude, and at the default 0.5 they are far below the
        // level the clip test uses.
        juce::AudioBuffer<float> noise (int channels, int n, float amplitude = 0.5f)
        {
            juce::Random random (42);
            juce::AudioBuffer<float> b (channels, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    b.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
            return b;
        }

        juce::AudioBuffer<float> readAll (const std::shared_ptr<const Workspace>& workspace)
        {
            // The samples are read through an EditList over the workspace, as a document would
            // read them. The length is cut to int because AudioBuffer counts in int, which is
            // ample for the short takes here.
            const auto list = EditList::fromWorkspace (workspace);
            juce::AudioBuffer<float> b (list.getNumChannels(), (int) list.getLength());
            list.read (b, 0, 0, (int) list.getLength());
            return b;
        }

        // Plays a buffer into the recorder's callback block by block, as a device thread would.
        struct FakeDevice
        {
            Recorder& recorder;
            int outputs = 2;
            // Each block is written from index 0, so this holds the last block played, and
            // blockSize must not exceed 4096.
            juce::AudioBuffer<float> out { 2, 4096 };

            void play (const juce::AudioBuffer<float>& input, int blockSize)
            {
                for (int start = 0; start < input.getNumSamples(); start += blockSize)
                {
                    // The last block may be short: 1000 samples in blocks of 256 end with 232
                    // samples starting at 768.
                    const int n = juce::jmin (blockSize, input.getNumSamples() - start);
                    // With mono input the second pointer repeats channel 0, so no pointer is left
                    // unset. The channel count passed on is still 1, so the recorder is told of
                    // one input.
                    const float* ins[2] { input.getReadPointer (0, start),
                                          input.getReadPointer (juce::jmin (1, input.getNumChannels() - 1), start) };
                    float* outs[2] { out.getWritePointer (0), out.getWritePointer (1) };
                    recorder.audioDeviceIOCallbackWithContext (ins, input.getNumChannels(), outs, outputs, n, {});
                }
            }
        };

        struct RecorderTest : ::testing::Test
        {
            test::TempFolder temp;
            // Members are built in this order and destroyed in reverse: the recorder goes before
            // the scratch space it was given, and that goes before the temporary folder that holds
            // its files.
            ScratchSpace scratch { temp.file ("scratch") };
            Recorder recorder { scratch };
        };
    }

    TEST_F (RecorderTest, FifoHoldsTenSecondsAndEightBlocks)
    {
        recorder.prepare (48000, 2, 512);
        // The size is the larger of ten seconds and eight blocks. Here 10 * 48000 = 480000 beats 8
        // * 512 = 4096; below, 8 * 16384 = 131072 beats 10 * 8000 = 80000.
        EXPECT_EQ (recorder.getFifoSize(), 480000);
        EXPECT_EQ (recorder.getInputChannels(), 2);
        recorder.prepare (8000, 1, 16384);
        EXPECT_EQ (recorder.getFifoSize(), 131072);
        EXPECT_EQ (recorder.getInputChannels(), 1);
    }

    TEST_F (RecorderTest, NeedsAnInputAndAWritableFolder)
    {
        juce::String error;
        EXPECT_FALSE (recorder.start (error));
        EXPECT_EQ (error, "There's no audio input to record from. Choose an input in Audio Settings.");

        recorder.prepare (48000, 2, 512);
        // The parent folder is absent as well, so the path can't be used as it stands, and the
        // message must name the full path.
        const auto missing = temp.file ("not there").getChildFile ("deeper");
        recorder.folder = missing;
        EXPECT_FALSE (recorder.start (error));
        EXPECT_EQ (error, "Varn couldn't create a recording file in \"" + missing.getFullPathName()
                              + "\". Check that the drive is connected and has room.");
        // A failed start must leave the recorder idle, so that stop has nothing to hand back.
        EXPECT_FALSE (recorder.recording.load());
        EXPECT_EQ (recorder.stop(), nullptr);
    }

    TEST_F (RecorderTest, TenSecondsThroughTheOfflineDeviceAreExactlyTheInput)
    {
        const double rate = 48000;
        const auto input = noise (2, (int) rate * 10);
        OfflineDevice device ("Offline", 2, 2);
        device.setInput (input);
        device.setPace (20); // half a second; a disk keeps up with that
        // With a stop point of 0 the device holds back its input until the recorder has started.
        // Otherwise the first blocks would pass unrecorded and the take would be short. Raising
        // the limit to the input's length afterwards lets exactly those samples through.
        device.setStopAfter (0);
        ASSERT_TRUE (device.open (3, 3, rate, 480).isEmpty());
        device.start (&recorder);

        juce::String error;
        ASSERT_TRUE (recorder.start (error)) << error;
        juce::String again;
        EXPECT_TRUE (recorder.start (again)); // a second start changes nothing
        device.setStopAfter (input.getNumSamples());
        ASSERT_TRUE (device.waitForSamples (input.getNumSamples(), 20000));
        EXPECT_EQ (recorder.recordedSamples.load(), input.getNumSamples());
        const auto workspace = recorder.stop();
        device.stop();

        ASSERT_NE (workspace, nullptr);
        EXPECT_FALSE (recorder.overflowed.load());
        EXPECT_EQ (workspace->getLength(), input.getNumSamples());
        EXPECT_EQ (workspace->getNumChannels(), 2);
        EXPECT_EQ (workspace->getSampleRate(), rate);
        // The comparison below is of bytes, so the samples have to pass through the FIFO and the
        // scratch file without rounding or scaling.
        const auto recorded = readAll (workspace);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (0, std::memcmp (recorded.getReadPointer (c), input.getReadPointer (c), sizeof (float) * (size_t) input.getNumSamples()));
        std::vector<Recorder::OverviewPoint> points;
        recorder.getOverview (0, points);
        // A point covers 512 full samples: 480000 / 512 gives 937 points, and the remaining 256
        // samples have none.
        EXPECT_EQ (points.size(), (size_t) input.getNumSamples() / 512);
    }

    TEST_F (RecorderTest, MonoToStereoMonitoringAndMeters)
    {
        recorder.prepare (8000, 1, 256);
        // One input is recorded as two equal channels, so getRecordChannels gives 2 although
        // prepare was told 1.
        recorder.monoToStereo = true;
        recorder.monitoring = true;
        recorder.monitorGain = 0.5f;
        juce::String error;
        ASSERT_TRUE (recorder.start (error));
        EXPECT_EQ (recorder.getRecordChannels(), 2);

        const auto input = noise (1, 1000, 0.8f);
        FakeDevice device { recorder };
        device.play (input, 256);
        // The last block held samples 768..999: both outputs monitor them at half gain.
        EXPECT_FLOAT_EQ (device.out.getSample (0, 5), 0.5f * input.getSample (0, 773));
        EXPECT_FLOAT_EQ (device.out.getSample (1, 5), 0.5f * input.getSample (0, 773));

        // The peak covers the blocks since it was last taken, here the whole 1000 samples and not
        // just the last block. Taking it resets it, and the RMS level works the same way.
        EXPECT_FLOAT_EQ (recorder.takePeakLevel (0), input.getMagnitude (0, 0, 1000));
        EXPECT_EQ (recorder.takePeakLevel (0), 0.0f); // taken
        EXPECT_NEAR (recorder.takeRmsLevel (0), input.getRMSLevel (0, 0, 1000), 1e-6f);
        EXPECT_EQ (recorder.takeRmsLevel (0), 0.0f);

        const auto recorded = readAll (recorder.stop());
        ASSERT_EQ (recorded.getNumChannels(), 2);
        ASSERT_EQ (recorded.getNumSamples(), 1000);
        for (int i = 0; i < 1000; ++i)
        {
            ASSERT_EQ (recorded.getSample (0, i), input.getSample (0, i));
            ASSERT_EQ (recorded.getSample (1, i), input.getSample (0, i));
        }
        std::vector<Recorder::OverviewPoint> points;
        recorder.getOverview (0, points);
        ASSERT_EQ (points.size(), 1u); // 488 samples wait for the next point
        const float* first = input.getReadPointer (0);
        EXPECT_EQ (points[0].max0, *std::max_element (first, first + 512));
        // min1 belongs to the second channel, which is a copy of the mono input, so it is checked
        // against channel 0.
        EXPECT_EQ (points[0].min1, *std::min_element (first, first + 512));
    }

    TEST_F (RecorderTest, LimitPauseAndClips)
    {
        recorder.prepare (8000, 2, 100);
        // The limit falls inside the third block of 100, so that block has to be cut: 100 + 100 +
        // 50 samples are kept.
        recorder.limitSamples = 250;
        juce::String error;
        ASSERT_TRUE (recorder.start (error));

        juce::AudioBuffer<float> input (2, 400);
        input.clear();
        for (int i : { 10, 11, 12, 50 }) // one run and one single clip on channel 0
            input.setSample (0, i, 0.9995f);
        input.setSample (1, 20, -1.0f);
        FakeDevice device { recorder };

        // Pausing must not move the recording position: sample 10 of the later input still lands
        // at 10, and its last clip at 50, not at 150.
        recorder.paused = true;
        device.play (noise (2, 100), 100); // metered, not recorded
        EXPECT_GT (recorder.takePeakLevel (1), 0.0f);
        recorder.paused = false;
        device.play (input, 100);
        EXPECT_EQ (recorder.recordedSamples.load(), 250);

        const auto recorded = readAll (recorder.stop());
        ASSERT_EQ (recorded.getNumSamples(), 250);
        EXPECT_EQ (recorded.getSample (0, 10), 0.9995f);
        // The run at 10 to 12 counts once, the sample at 50 once, and the -1.0 at 20 on channel 1
        // once. The last position is the latest in time, 50, although channel 1 has its clip at
        // 20.
        EXPECT_EQ (recorder.clipCount.load(), 3);
        EXPECT_EQ (recorder.lastClipPosition.load(), 50);
    }

    TEST_F (RecorderTest, NothingRecordedGivesNothing)
    {
        recorder.prepare (8000, 2, 100);
        juce::String error;
        ASSERT_TRUE (recorder.start (error));
        // Started but fed no block, the recorder gives null instead of an empty workspace. The
        // second stop finds no recording and gives null as well.
        EXPECT_EQ (recorder.stop(), nullptr);
        EXPECT_EQ (recorder.stop(), nullptr);
    }

    TEST_F (RecorderTest, ADeviceRestartKeepsWhatWasRecorded)
    {
        recorder.prepare (8000, 2, 100);
        juce::String error;
        ASSERT_TRUE (recorder.start (error));
        FakeDevice device { recorder };
        device.play (noise (2, 300), 100);

        recorder.prepare (8000, 2, 200); // the same rate and channels: recording goes on
        EXPECT_TRUE (recorder.recording.load());
        device.play (noise (2, 200), 200);

        bool told = false;
        recorder.onRecordingInterrupted = [&] { told = true; };
        recorder.prepare (44100, 2, 512); // another rate ends the recording but keeps it
        // The flag is read right after prepare returns, so the callback has to run within that
        // call.
        EXPECT_TRUE (told);
        EXPECT_FALSE (recorder.recording.load());
        const auto kept = recorder.takeInterruptedRecording();
        ASSERT_NE (kept, nullptr);
        // The take joins the blocks from before and after the first restart, 300 + 200 samples,
        // and keeps its old rate of 8000. Taking it hands it over once; a second call gives null.
        EXPECT_EQ (kept->getLength(), 500);
        EXPECT_EQ (kept->getSampleRate(), 8000.0);
        EXPECT_EQ (recorder.takeInterruptedRecording(), nullptr);
    }

    TEST_F (RecorderTest, RecordsThroughTheInsertChainInInputMode)
    {
        auto chain = std::make_shared<InsertChain>();
        recorder.prepare (8000, 1, 100);
        recorder.monoToStereo = true;
        recorder.setThroughPlugins (chain);
        // Handing a chain to the recorder switches the chain to input mode, and replacing it with
        // null switches that off again. The chain has no plugins here, so the sound passes through
        // unchanged.
        EXPECT_TRUE (chain->inputMode.load());
        juce::String error;
        ASSERT_TRUE (recorder.start (error));
        const auto input = noise (1, 300);
        FakeDevice device { recorder };
        device.play (input, 100);
        const auto recorded = readAll (recorder.stop());
        ASSERT_EQ (recorded.getNumChannels(), 2);
        EXPECT_EQ (recorded.getSample (1, 299), input.getSample (0, 299));
        recorder.setThroughPlugins (nullptr);
        EXPECT_FALSE (chain->inputMode.load());
    }

    TEST_F (RecorderTest, AChainReplacedWhileRecordingIsNeverUsedAfterItIsFreed)
    {
        // Each chain's insert notes when it is freed while a block is inside it.
        static std::atomic<int> freedInUse { 0 };
        // A local struct can't use the function's automatic variables, which is why the counter
        // above is static. It therefore keeps its value if the test is repeated in one process,
        // and is set to 0 before use.
        struct SlowInsert final : test::SilentProcessor<juce::AudioPluginInstance>
        {
            ~SlowInsert() override { if (inside.load()) ++freedInUse; }
            void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Slow"; }
            void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
            {
                inside = true;
                // A block takes at least 200 microseconds while chains are swapped after pauses of
                // about 100, so many swaps should fall inside a block.
                std::this_thread::sleep_for (std::chrono::microseconds (200));
                inside = false;
            }
            std::atomic<bool> inside { false };
        };
        const auto makeChain = []
        {
            auto chain = std::make_shared<InsertChain>();
            chain->setChannels (2, {});
            chain->setPlugin (0, std::make_unique<SlowInsert>());
            // The chain is prepared with the recorder's own rate and block size before it is
            // handed over, since blocks may reach it at once.
            chain->prepareToPlay (8000, 100);
            return chain;
        };

        freedInUse = 0;
        recorder.prepare (8000, 1, 100);
        recorder.setThroughPlugins (makeChain());
        juce::String error;
        ASSERT_TRUE (recorder.start (error));

        std::atomic<bool> done { false };
        std::thread deviceThread ([&]
        {
            FakeDevice device { recorder };
            const auto input = noise (1, 100);
            while (! done.load())
                device.play (input, 100);
        });
        for (int i = 0; i < 300; ++i)
        {
            // The test keeps no reference to the new chain, so once the recorder and the callback
            // let go of it, it is freed. A callback still inside the old one must hold it until
            // the block ends.
            recorder.setThroughPlugins (makeChain());   // the last one goes
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
        done = true;
        // The device thread is joined before stop, and the last chain is dropped after that, with
        // no callback running and before the count is read.
        deviceThread.join();
        recorder.stop();
        recorder.setThroughPlugins (nullptr);
        EXPECT_EQ (freedInUse.load(), 0);
    }
}
