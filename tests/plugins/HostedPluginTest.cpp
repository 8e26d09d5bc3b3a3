// The chain, the runner and the processes with real plug-ins: the TestGain VST3 and swh-lv2's
// amplifier (LV2).
#include "audio/Transport.h"
#include "document/Document.h"
#include "platform/OfflineDeviceType.h"
#include "plugins/BounceProcess.h"
#include "plugins/InsertChain.h"
#include "plugins/PluginProcess.h"
#include "plugins/PluginSettings.h"

#include "AllocationCounter.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>

namespace varn
{
    namespace
    {
        using Set = juce::AudioChannelSet;

        // One host serves the whole suite: it is created and given both plug-ins once, SetUp
        // installs it as the plug-in host of InsertChain for the length of a test, and TearDown
        // takes it out again.
        class HostedPlugins : public testing::Test
        {
        protected:
            static void SetUpTestSuite()
            {
                host = new test::TestPluginHost();
                testGainFound = host->add (test::testGainPath());
                ampFound = host->add (test::ampUri);
            }

            // Runs after the last TearDown, which has already set the chain's host to null, so
            // InsertChain keeps no pointer to the deleted host.
            static void TearDownTestSuite()
            {
                delete host;
                host = nullptr;
            }

            // A missing TestGain fails the test, but a missing amplifier only skips it. Both
            // macros return before the host is installed, and googletest still calls TearDown,
            // where setting null again does no harm.
            void SetUp() override
            {
                ASSERT_TRUE (testGainFound) << test::testGainPath();
                if (! ampFound)
                    GTEST_SKIP() << "swh-lv2 is not installed (scripts/setup installs it)";
                InsertChain::setPluginHost (host);
            }

            void TearDown() override { InsertChain::setPluginHost (nullptr); }

            // Creates the named plug-in at 48000 Hz and applies the settings in the order given,
            // each value as text. The checks are EXPECTs because googletest's ASSERT macros can't
            // be used in a function that returns a value. Ownership goes to the caller, which
            // usually moves the plug-in straight into a chain or a process.
            static std::unique_ptr<juce::AudioPluginInstance> make (const juce::String& name,
                                                                    std::initializer_list<std::pair<const char*, const char*>> settings = {})
            {
                juce::String error;
                auto plugin = host->create (name, 48000, error);
                EXPECT_NE (plugin, nullptr) << error;
                for (const auto& [setting, text] : settings)
                    EXPECT_TRUE (PluginSettings::set (*plugin, setting, text, error)) << error;
                return plugin;
            }

            static inline test::TestPluginHost* host = nullptr;
            static inline bool testGainFound = false, ampFound = false;
        };

        // Writes the process's output for the whole input to a scratch file and reads it back. The
        // scratch object has to outlive finish(), so both stay in this function.
        juce::AudioBuffer<float> renderWith (AudioProcess& process, const juce::AudioBuffer<float>& input)
        {
            test::Scratch scratch;
            auto writer = scratch.writer (input.getNumChannels());
            EXPECT_TRUE (process.render (test::listOf (input), {}, *writer, {}));
            return test::Scratch::finish (*writer);
        }

        // Checks output sample i against input sample i - delay times the gain, and expects
        // silence before that. With a delay of 2048, outputs 0 to 2047 are 0 and output 2048 is
        // input 0 scaled; the last 2048 input samples fall off the end, as the lengths must match.
        // A failed ASSERT leaves this helper only, and the calling test goes on.
        void expectScaled (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, float gain, int delay = 0)
        {
            ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
            ASSERT_EQ (output.getNumChannels(), input.getNumChannels());
            for (int c = 0; c < input.getNumChannels(); ++c)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_NEAR (output.getSample (c, i), i >= delay ? input.getSample (c, i - delay) * gain : 0.0f, 1e-6f) << c << " " << i;
        }
    }

    TEST_F (HostedPlugins, BounceAndPlugInProcessRemoveTheLatency)
    {
        const auto input = test::ramps (2, 10000);
        const float gain = juce::Decibels::decibelsToGain (6.0f);

        InsertChain chain;
        chain.prepareToPlay (48000, 512);
        chain.setPlugin (0, make ("TestGain", { { "Gain", "6 dB" }, { "Latency", "2048" } }));
        EXPECT_EQ (chain.getLatencySamples(), 2048);
        BounceProcess bounce (chain, true, {}, 0);
        EXPECT_EQ (bounce.getInfo().id, "BNCE");
        expectScaled (renderWith (bounce, input), input, gain);

        // With the second argument false the latency stays in the result: the same chain now gives
        // 2048 samples of silence first, and the file is still as long as its input.
        BounceProcess delayed (chain, false, {}, 0);
        expectScaled (renderWith (delayed, input), input, gain, 2048);

        // A second instance is needed because the chain owns the first. No flag is passed here,
        // and the result is expected to line up with the input as in the compensated bounce.
        PluginProcess process (make ("TestGain", { { "Gain", "6 dB" }, { "Latency", "2048" } }), host);
        EXPECT_EQ (process.getInfo().id, "PLUG");
        EXPECT_EQ (process.getInfo().title, "TestGain");
        expectScaled (renderWith (process, input), input, gain);
    }

    TEST_F (HostedPlugins, SurroundRunsCopiesOfAStereoOnlyPlugIn)
    {
        InsertChain chain;
        chain.setChannels (6, { Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurround, Set::rightSurround });
        chain.prepareToPlay (48000, 512);
        // The host and its counter are shared by all tests of the suite, so only the difference
        // across setPlugin means anything.
        const int copiesBefore = host->copiesMade.load();
        chain.setPlugin (0, make ("TestGain", { { "Channels", "Stereo" }, { "Gain", "-6" } }));
        // Five of the six channels are to be processed, by a plug-in that takes two at a time: L
        // R, Ls Rs and C by itself make three instances. The slot already holds one, which leaves
        // two copies to make.
        EXPECT_EQ (host->copiesMade.load() - copiesBefore, 2);
        EXPECT_EQ (chain.describeChannels (0), "Multi-mono: L R | Ls Rs | C (LFE dry)");

        auto buffer = test::ramps (6, 512);
        // The chain works in place, so the input is copied before process() overwrites the buffer.
        const auto input = buffer;
        chain.process (buffer, 0, 512);
        const float gain = juce::Decibels::decibelsToGain (-6.0f);
        // Channel 3 is the LFE in the order given to setChannels and must come through at unity.
        // The others, including the lone centre, are scaled by about 0.501.
        for (int c = 0; c < 6; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR (buffer.getSample (c, i), input.getSample (c, i) * (c == 3 ? 1.0f : gain), 1e-5f) << c << " " << i;
    }

    // A null host means nothing can make a second instance, so the mono amplifier runs on the left
    // channel alone. The right channel is compared exactly, since passing through must not alter a
    // single bit, while the left gets a small tolerance for the plug-in's own arithmetic.
    TEST_F (HostedPlugins, AMonoPlugInWithoutCopiesLeavesTheRightChannel)
    {
        PluginProcess process (make ("Simple amplifier", { { "Amps gain (dB)", "-6 dB" } }), nullptr);
        const auto input = test::ramps (2, 5000);
        const auto output = renderWith (process, input);
        const float gain = juce::Decibels::decibelsToGain (-6.0f);
        for (int i = 0; i < 5000; ++i)
        {
            ASSERT_NEAR (output.getSample (0, i), input.getSample (0, i) * gain, 1e-4f) << i;
            ASSERT_EQ (output.getSample (1, i), input.getSample (1, i)) << i;
        }
    }

    TEST_F (HostedPlugins, SettingByTextChangesTheRenderedLevel)
    {
        InsertChain chain;
        chain.setChannels (1, {});
        chain.setPlugin (0, make ("Simple amplifier"));
        const auto input = test::ramps (1, 3000);
        BounceProcess bounce (chain, true, {}, 0);
        // The level before the change is the reference. The same bounce object renders again
        // later, so the second render has to pick up the new setting from the plug-in that stays
        // in the chain.
        const auto before = renderWith (bounce, input);

        juce::String error;
        // The name is written in lower case and without brackets on purpose: it has to reach the
        // same parameter that find() is given below as "Amps gain (dB)".
        ASSERT_TRUE (PluginSettings::set (*chain.getPlugin (0), "amps gain db", "-6 dB", error)) << error;
        // Starts as true so that the EXPECT_FALSE below proves write() set it, for a parameter
        // that is a plain number.
        bool isChoice = true;
        auto& parameter = *PluginSettings::find (*chain.getPlugin (0), "Amps gain (dB)");
        EXPECT_NEAR (juce::String (PluginSettings::write (parameter, parameter.getValue(), isChoice)).getFloatValue(), -6.0f, 0.051f);
        EXPECT_FALSE (isChoice);
        const auto after = renderWith (bounce, input);
        // Thirty positions, from 100 to 2913. Dividing the second render by the first cancels the
        // input, which leaves the gain alone: a ratio of 0.501 reads as -6 dB.
        for (int i = 100; i < 3000; i += 97)
            EXPECT_NEAR (juce::Decibels::gainToDecibels (after.getSample (0, i) / before.getSample (0, i)), -6.0f, 0.06f) << i;
    }

    // Three threads meet on one chain: the worker renders, another plays blocks through process(),
    // and the test's own thread runs messages and then changes a slot. The render must finish with
    // the slots it began with, the change must wait for it, and playback must stay out of the way.
    TEST_F (HostedPlugins, RenderOnAWorkerHandsSetUpToTheMessageThread)
    {
        InsertChain chain;
        chain.prepareToPlay (48000, 512);
        chain.setPlugin (0, make ("TestGain", { { "Gain", "-6" } }));
        const int copiesBefore = host->copiesMade.load();
        chain.setPlugin (1, make ("Simple amplifier", { { "Amps gain (dB)", "6" } }));
        EXPECT_EQ (host->copiesMade.load() - copiesBefore, 1); // the amplifier is mono: a copy takes the right channel

        // The render parks after its first block until the slot change has begun (the chain
        // tells its listeners just before it takes the chain), so the change always meets it.
        struct ChangeBegun final : InsertChain::Listener
        {
            void insertChanging (int, juce::AudioPluginInstance*, juce::AudioPluginInstance*) override { begun.signal(); }
            // Manual reset: once signalled it stays so, and the worker's wait returns at once even
            // if the change began before the worker got there.
            juce::WaitableEvent begun { true };
        } change;
        chain.listeners.add (&change);

        std::atomic<bool> started { false }, stopPlayback { false };
        std::atomic<double> reached { 0.0 };
        std::atomic<bool> playbackCounted { true }, parkedUntilChange { false };
        // These two are plain variables, unlike the atomics above: the worker writes them and the
        // test reads them only after join().
        bool rendered = false;
        juce::AudioBuffer<float> output;
        const auto input = test::ramps (2, 48000 * 4);
        std::thread worker ([&]
        {
            test::Scratch scratch;
            auto writer = scratch.writer (2);
            juce::int64 counted = -1;
            // Called on the worker as the render progresses. The first call takes the count of
            // processed samples as the reference, and a single later difference clears
            // playbackCounted for good, because the flag is combined with its old value.
            rendered = chain.render (test::listOf (input), *writer, true, [&] (double f)
            {
                // Realtime blocks pass unprocessed while the render runs.
                if (counted < 0)
                    counted = chain.processedSamples.load();
                playbackCounted = playbackCounted && chain.processedSamples.load() == counted;
                reached = f;
                // exchange() lets only the first call park. wait() gives true when the change
                // signalled and false after 20 seconds, so a change that never came shows up as a
                // failed check and not as a hang.
                if (! started.exchange (true))
                    parkedUntilChange = change.begun.wait (20000);
                return true;
            }, nullptr, 0);
            output = test::Scratch::finish (*writer);
        });
        // Playback blocks meanwhile pass unprocessed.
        std::thread playback ([&]
        {
            juce::AudioBuffer<float> block (2, 512);
            while (! stopPlayback)
            {
                chain.process (block, 0, 512);
                juce::Thread::sleep (1);
            }
        });

        // Runs the message loop while waiting, so that anything the worker hands to this thread
        // gets done. Sleeping here instead could leave both threads waiting for each other.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return started.load(); }));
        chain.setPlugin (2, make ("TestGain"));    // waits for the render
        // Checked before join(): afterwards the render would be finished in any case. Here a value
        // of 1.0 shows that setPlugin did not return until the last progress call had been made.
        EXPECT_EQ (reached.load(), 1.0);
        worker.join();
        // Playback is stopped only after the worker has ended, so its blocks cover the whole
        // render.
        stopPlayback = true;
        playback.join();
        chain.listeners.remove (&change);
        EXPECT_TRUE (parkedUntilChange.load());
        EXPECT_TRUE (playbackCounted.load());

        EXPECT_TRUE (rendered);
        // The two gains multiply to 1 (about 0.501 times 1.995), so the output equals the input.
        // Had either slot been left out, the level would be off by 6 dB.
        expectScaled (output, input, juce::Decibels::decibelsToGain (-6.0f) * juce::Decibels::decibelsToGain (6.0f));
    }

    TEST_F (HostedPlugins, TheBaseHostMakesOnlyBuiltInEffects)
    {
        auto gain = make ("TestGain");
        juce::String error;
        EXPECT_EQ (PluginHost::builtInOnly()->createCopy (*gain, 48000, error), nullptr);
        EXPECT_EQ (error, "\"TestGain\" can't be copied here.");
    }

    namespace
    {
        // Counts the allocations of every device callback: a count lives on the device thread
        // from each callback's start to its end, in storage that needs no allocation itself.
        std::atomic<long> callbackAllocations { 0 };
        std::atomic<int> callbacksSeen { 0 };
        alignas (test::ScopedAllocationCount) thread_local unsigned char countStorage[sizeof (test::ScopedAllocationCount)];
        // Null between callbacks. That way an "after" call with no matching "before" on the same
        // thread is ignored.
        thread_local test::ScopedAllocationCount* callbackCount = nullptr;

        // The device calls this with true ahead of a callback and with false behind it. The count
        // is built in place in countStorage, read at the end, added to the shared total and
        // destroyed.
        void observeCallback (bool before)
        {
            if (before)
            {
                // TestGain releases each block what its own allocations (uncounted) made.
                callbackCount = new (countStorage) test::ScopedAllocationCount (test::ScopedAllocationCount::Releases::leftOut);
                ++callbacksSeen;
            }
            else if (callbackCount != nullptr)
            {
                callbackAllocations += callbackCount->get();
                // An object made by placement new is ended by calling its destructor. Using delete
                // would try to free thread-local storage.
                callbackCount->~ScopedAllocationCount();
                callbackCount = nullptr;
            }
        }

        // Gives the index of the first parameter whose name, cut to 64 characters, matches, or -1
        // if there is none. The index is what insertParam needs as an automation key.
        int parameterIndex (juce::AudioPluginInstance& plugin, const juce::String& name)
        {
            const auto& parameters = plugin.getParameters();
            for (int i = 0; i < parameters.size(); ++i)
                if (parameters[i]->getName (64) == name)
                    return i;
            return -1;
        }
    }

    TEST_F (HostedPlugins, SurroundPlaybackThroughCopiesAllocatesNothingInCallbacks)
    {
        if (! test::ScopedAllocationCount::isAvailable())
            GTEST_SKIP() << "allocations are not counted in this build";
        // TestGain's own per-block allocations (JUCE's VST3 wrapper copies a channel map every
        // block) bypass the counting malloc, but the sanitizer's hook would count them as the host's.
        if (test::ScopedAllocationCount::countsEveryModule())
            GTEST_SKIP() << "the test plug-in's own allocations cannot be told from the host's in this build";

        juce::AudioDeviceManager manager;
        auto type = std::make_unique<OfflineDeviceType> (2, 2);
        // The observer is set before the type is moved into the manager, which owns it from then
        // on.
        type->setCallbackObserver (observeCallback);
        manager.addAudioDeviceType (std::move (type));
        manager.setCurrentAudioDeviceType (OfflineDeviceType::typeName, true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = setup.inputDeviceName = OfflineDeviceType::typeName;
        setup.sampleRate = 48000;
        setup.bufferSize = 256;
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.outputChannels.setRange (0, 2, true);
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
        auto* device = dynamic_cast<OfflineDevice*> (manager.getCurrentAudioDevice());
        ASSERT_NE (device, nullptr);
        // Waits for this many more samples than the device has processed at the time of the call,
        // running messages meanwhile. It gives false after 5 seconds without enough progress, so a
        // stalled device fails the test.
        const auto waitFor = [device] (juce::int64 samples)
        {
            const auto target = device->getSamplesProcessed() + samples;
            return test::runMessagesUntil ([&] { return device->getSamplesProcessed() >= target; }, 5000);
        };

        // A 5.1 document whose chain runs a stereo-only plug-in as three instances, its gain
        // automated from -40 dB up to 0 dB.
        const std::vector<InsertChain::ChannelType> types51 { Set::left, Set::right, Set::centre, Set::LFE,
                                                              Set::leftSurround, Set::rightSurround };
        auto chain = std::make_shared<InsertChain>();
        chain->setChannels (6, types51);
        chain->setPlugin (0, make ("TestGain", { { "Channels", "Stereo" } }));
        auto* plugin = chain->getPlugin (0);
        const int gainIndex = parameterIndex (*plugin, "Gain");
        ASSERT_GE (gainIndex, 0);
        ASSERT_EQ (chain->describeChannels (0), "Multi-mono: L R | Ls Rs | C (LFE dry)");
        const float startValue = plugin->getParameters()[gainIndex]->getValue();

        DocumentState state (test::listOf (test::ramps (6, 48000 * 20)), MarkerList());
        // Rises from 0.05 to 0.95 over 960000 samples, so 9600 samples of playback move the value
        // by about 0.009. The parameter must have left the start value noted above.
        state.automation.bySource[0].plugins[insertParam (0, gainIndex)] = Envelope ({ { 0, 0.05f }, { 48000 * 20, 0.95f } });
        Document doc (state);
        doc.setInserts (chain, false);
        chain->setChannels (6, types51);

        {
            // The braces end the transport's life before the audio device is closed below.
            Transport transport (manager, nullptr);
            // Once per thread and not counted: JUCE's device manager sizes a buffer of its own in
            // its first blocks, and the C library makes a loaded module's thread-local storage
            // on the thread's first call into it.
            ASSERT_TRUE (waitFor (1024));
            transport.play (doc, { 0, 48000 * 20 }, false, 0, {});
            ASSERT_TRUE (waitFor (1024));
            transport.stop();
            ASSERT_TRUE (waitFor (1024));
            // Reset only once the warm-up has stopped and four more blocks of 256 have passed, so
            // that allocations from starting and stopping the first time are not counted.
            callbackAllocations = 0;
            callbacksSeen = 0;
            const auto processedBefore = chain->processedSamples.load();

            transport.play (doc, { 0, 48000 * 20 }, false, 0, {});
            ASSERT_TRUE (waitFor (9600));
            EXPECT_NE (plugin->getParameters()[gainIndex]->getValue(), startValue); // automation moves it
            EXPECT_EQ (callbackAllocations.load(), 0) << "while playing with automation";

            // The old plug-in is held until the block ends, after transport.stop(), so it is not
            // destroyed while callbacks are still running.
            auto replaced = chain->swapPlugin (0, make ("TestGain", { { "Channels", "Stereo" } }));
            ASSERT_TRUE (waitFor (9600));
            EXPECT_EQ (callbackAllocations.load(), 0) << "after the swap";
            chain->setChannels (6, {}); // pairs (1, 2), (3, 4), (5, 6)
            ASSERT_TRUE (waitFor (9600));
            chain->setChannels (6, types51);
            ASSERT_TRUE (waitFor (9600));
            EXPECT_NE (chain->getPlugin (0)->getParameters()[gainIndex]->getValue(), startValue);
            transport.stop();

            // Four waits of 9600 samples make 38400, which is 48000 - 9600. At 256 samples a
            // callback that is 150 callbacks, the bound below. Both checks guard against a zero
            // allocation count that merely means nothing played.
            EXPECT_GT (chain->processedSamples.load() - processedBefore, 48000 - 9600);
            EXPECT_GT (callbacksSeen.load(), 150);
            EXPECT_EQ (callbackAllocations.load(), 0);
        }
        manager.closeAudioDevice();
    }
}
