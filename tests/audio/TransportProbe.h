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
        /** Plays the scrub snippet alone into a block, at a device rate. */
        static void renderScrub (Transport& t, const juce::AudioSourceChannelInfo& info, double deviceRate)
        {
            t.chain.scrubber.deviceRate = deviceRate;
            t.chain.scrubber.render (info);
        }
    };
}
