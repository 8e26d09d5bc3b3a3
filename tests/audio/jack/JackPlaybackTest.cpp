#include "audio/Transport.h"

#include "../AudioTestSupport.h"
#include "JackServer.h"
#include "platform/JackDeviceType.h"

#include <gtest/gtest.h>

#include <functional>

namespace varn
{
    namespace
    {
        /** The JACK type's device, its first two outputs at 48 kHz in blocks of 512; the error. */
        juce::String openTwoOutputs (juce::AudioDeviceManager& manager, const juce::String& deviceName)
        {
            manager.setCurrentAudioDeviceType ("JACK", true);
            juce::AudioDeviceManager::AudioDeviceSetup setup;
            setup.outputDeviceName = deviceName;
            setup.sampleRate = 48000;
            setup.bufferSize = 512;
            setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
            setup.outputChannels.setRange (0, 2, true);
            return manager.setAudioDeviceSetup (setup, true);
        }
    }

    TEST (JackPlayback, PlaysThroughARealServer)
    {
        test::JackServer server ({ "-r", "48000", "-p", "512" });
        if (! server.started)
            GTEST_SKIP() << "jackd is not installed";
        auto type = server.waitForDevices();
        ASSERT_NE (type, nullptr) << "the JACK server did not come up";
        const auto deviceName = type->getDeviceNames()[0];

        juce::AudioDeviceManager manager;
        manager.addAudioDeviceType (std::move (type));
        ASSERT_TRUE (openTwoOutputs (manager, deviceName).isEmpty());
        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);

        {
            juce::AudioBuffer<float> sine (2, 48000);
            for (int i = 0; i < 48000; ++i)
                for (int c = 0; c < 2; ++c)
                    sine.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0));
            // The document outlives the transport that plays it and its insert chain.
            Document doc (test::listOf (std::move (sine), 48000), {}, {});
            Transport transport (manager, nullptr);
            transport.play (doc, { 0, 48000 }, false, 0, {});

            // A loaded machine may take a while to start the server's clock: from its first
            // block on, the device pulls in real time (about 94 blocks a second), never faster.
            const auto waitFor = [] (const std::function<bool()>& condition, double timeoutMs)
            {
                const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
                while (! condition() && juce::Time::getMillisecondCounterHiRes() < end)
                    juce::Thread::sleep (5);
                return condition();
            };
            ASSERT_TRUE (waitFor ([&] { return transport.getPosition() > 0; }, 10000)) << "the device never pulled";
            const auto firstPosition = transport.getPosition();
            const auto started = juce::Time::getMillisecondCounterHiRes();
            EXPECT_TRUE (waitFor ([&] { return transport.getPosition() - firstPosition > 4800; }, 10000));
            const auto position = transport.getPosition();
            const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
            EXPECT_TRUE (transport.isPlaying());
            EXPECT_LT ((double) (position - firstPosition), 48.0 * elapsedMs + 4 * 512) << "faster than real time";
            EXPECT_GT (transport.getSignalTap().writeIndex.load(), 4800u);
            EXPECT_NEAR (transport.takePeakLevel (0), 0.5f, 1e-3f);
            transport.stop();
        }
        manager.closeAudioDevice();
    }

    TEST (JackPlayback, AServerThatStopsAnsweringHoldsNoCloseOrDeleteLong)
    {
        // The device is open and running when the server stops (SIGSTOP): closing it, opening it
        // again and deleting it each return within the wait, and none of them is stuck for good.
        test::JackServer server ({ "-r", "48000", "-p", "512" });
        if (! server.started)
            GTEST_SKIP() << "jackd is not installed";
        auto classLibraryType = server.waitForDevices();
        ASSERT_NE (classLibraryType, nullptr) << "the JACK server did not come up";
        const auto deviceName = classLibraryType->getDeviceNames()[0];

        juce::AudioDeviceManager manager;
        manager.addAudioDeviceType (std::make_unique<JackDeviceType> (std::move (classLibraryType)));
        ASSERT_TRUE (openTwoOutputs (manager, deviceName).isEmpty());
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (manager.getCurrentAudioDevice()->getTypeName(), "JACK");
        EXPECT_EQ (manager.getCurrentDeviceTypeObject()->getIndexOfDevice (manager.getCurrentAudioDevice(), false), 0);

        // The class library asserts that the server's answers are good; with the server stopped
        // they are not, and may come late, from the library's own threads.
        struct ServerFailuresExpected final : juce::Logger
        {
            void logMessage (const juce::String& message) override
            {
                if (message.startsWith ("JUCE Assertion failure") && ! message.contains ("juce_linux_JackAudio.cpp"))
                    ADD_FAILURE() << message;
            }
        };
        static ServerFailuresExpected logger;
        juce::Logger::setCurrentLogger (&logger);

        kill (server.pid, SIGSTOP);
        const auto limit = JackDeviceType::waitMs + 500.0;
        auto started = juce::Time::getMillisecondCounterHiRes();
        auto setup = manager.getAudioDeviceSetup();
        setup.bufferSize = 1024;    // a close, then an open of the same device
        const auto reopened = manager.setAudioDeviceSetup (setup, true);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, limit);
        EXPECT_TRUE (reopened.isNotEmpty());

        started = juce::Time::getMillisecondCounterHiRes();
        manager.closeAudioDevice();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, limit);
        EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
        kill (server.pid, SIGCONT);
    }

    TEST (JackPlayback, ChoosingJackWhileItsServerIsStoppedHoldsNoCallerLong)
    {
        // The server answered the scan, then stops before a device is chosen: making the device
        // (it connects as it is made) returns within the wait, and a second choice while the
        // first is still stuck returns at once. Once the server goes on, JACK opens again.
        test::JackServer server ({ "-r", "48000", "-p", "512" });
        if (! server.started)
            GTEST_SKIP() << "jackd is not installed";
        auto classLibraryType = server.waitForDevices();
        ASSERT_NE (classLibraryType, nullptr) << "the JACK server did not come up";
        const auto deviceName = classLibraryType->getDeviceNames()[0];

        struct ServerFailuresExpected final : juce::Logger
        {
            void logMessage (const juce::String& message) override
            {
                if (message.startsWith ("JUCE Assertion failure") && ! message.contains ("juce_linux_JackAudio.cpp"))
                    ADD_FAILURE() << message;
            }
        };
        static ServerFailuresExpected logger;
        juce::Logger::setCurrentLogger (&logger);

        juce::AudioDeviceManager manager;
        manager.addAudioDeviceType (std::make_unique<JackDeviceType> (std::move (classLibraryType)));
        ASSERT_EQ (manager.getAvailableDeviceTypes().size(), 1);    // scanned while the server answers
        kill (server.pid, SIGSTOP);
        const auto limit = JackDeviceType::waitMs + 500.0;
        for (const auto* attempt : { "first", "while the first is still stuck" })
        {
            SCOPED_TRACE (attempt);
            const auto started = juce::Time::getMillisecondCounterHiRes();
            EXPECT_TRUE (openTwoOutputs (manager, deviceName).isNotEmpty());
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, limit);
            EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
        }
        kill (server.pid, SIGCONT);

        // The late making ends once the server answers; then a device is made as before.
        auto opened = juce::String ("not tried");
        for (int i = 0; i < 100 && opened.isNotEmpty(); ++i)
        {
            opened = openTwoOutputs (manager, deviceName);
            if (opened.isNotEmpty())
                juce::Thread::sleep (50);
        }
        EXPECT_TRUE (opened.isEmpty()) << opened;
        manager.closeAudioDevice();
        juce::Logger::setCurrentLogger (nullptr);
    }
}
