#pragma once

#include "audio/Transport.h"

namespace varn
{
    /** What tests and benchmarks reach inside a transport: the chain the device plays, driven
        by hand without a device, and the times the chain publishes for each block. */
    struct TransportProbe
    {
        /** The source the audio device plays. */
        static juce::AudioSource& deviceSource (Transport& t) noexcept { return t.chain; }
        static double blockEndTime (const Transport& t) noexcept { return t.chain.blockEndTime.load(); }
        /** Steps the render count, as the device does when a block starts and ends. */
        static void stepRenderSequence (Transport& t) noexcept { ++t.chain.renderSequence; }
        static InsertChainInterface* insertsInUse (const Transport& t) noexcept { return t.chain.inserts.load(); }
        /** Waits until the scrub snippet last asked for has been read and handed over. */
        static bool waitForScrubSnippet (Transport& t, int timeoutMs = 5000)
        {
            const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            for (;;)
            {
                {
                    const std::lock_guard<std::mutex> sl (t.scrubLoader.lock);
                    if (t.scrubLoader.handedOver.load() == t.scrubLoader.requests)
                        return true;
                }
                if (juce::Time::getMillisecondCounter() >= giveUp)
                    return false;
                juce::Thread::sleep (1);
            }
        }
        /** Plays the scrub snippet alone into a block, at a device rate. */
        static void renderScrub (Transport& t, const juce::AudioSourceChannelInfo& info, double deviceRate)
        {
            t.chain.scrubber.deviceRate = deviceRate;
            t.chain.scrubber.render (info);
        }
    };
}
