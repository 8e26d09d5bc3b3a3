#include "audio/Transport.h"

#include "../AudioTestSupport.h"
#include "JackServer.h"

#include <gtest/gtest.h>

#include <functional>

namespace varn
{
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
        manager.setCurrentAudioDeviceType ("JACK", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = deviceName;
        setup.inputDeviceName = {};
        setup.sampleRate = 48000;
        setup.bufferSize = 512;
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.outputChannels.setRange (0, 2, true);
        ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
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
}
