#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace varn
{
    /** The speaker layout of an output device, as the sound system reports it. On Linux ALSA's
        channel maps tell it where a driver gives one; JACK and most consumer devices give none,
        and callers then use the standard layout for the channel count. */
    struct DeviceSpeakers
    {
        /** The speaker of each of the first `numChannels` outputs of the named device (a JUCE ALSA
            device name or an ALSA PCM id). Shorter than `numChannels` when the layout has fewer
            channels; empty when the device is unknown or reports no layout. */
        static std::vector<juce::AudioChannelSet::ChannelType> get (const juce::String& deviceName, int numChannels);

        /** ALSA channel positions (SND_CHMAP_*) as speaker types, at most `numChannels` of them;
            positions without a counterpart are unknown. */
        static std::vector<juce::AudioChannelSet::ChannelType> fromAlsaPositions (const std::vector<unsigned int>& positions,
                                                                                   int numChannels);
    };
}
