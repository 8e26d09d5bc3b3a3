#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <utility>
#include <vector>

namespace varn
{
    class EditList;

    /** Connects the channel names of a document ("L", "R", "C", "LFE", "Ls" ...) with speaker
        types, knows the layouts offered per channel count, and folds or places a layout onto
        the speakers of an output device. Pure functions over a read-only table; safe on any
        thread, the audio threads included.
    */
    namespace Speakers
    {
        using ChannelType = juce::AudioChannelSet::ChannelType;

        /** The three channel orders of 5.1 audio. */
        enum class Order51 { wav = 0, film = 1, dts = 2 };

        /** Where one source channel plays: up to two outputs (-1 for none), with their gains. */
        struct Placement
        {
            std::array<int, 2> outputs { -1, -1 };
            std::array<float, 2> gains { 0.0f, 0.0f };

            bool operator== (const Placement&) const = default;
        };

        //==============================================================================
        /** The type a name or alias stands for (case and surrounding blanks ignored); 0 when unknown. */
        ChannelType fromName (const juce::String& name);
        /** Exactly count types, one per name; missing names give 0. */
        std::vector<ChannelType> fromNames (const juce::StringArray& names, int count);
        /** The short name, or empty for a type outside the table. */
        juce::String nameOf (ChannelType type);
        /** The short names of a named layout of three or more channels; empty otherwise. */
        juce::StringArray namesFor (const juce::AudioChannelSet& set);
        juce::StringArray namesFor (Order51 order);
        /** The order's names and the formats that use it, e.g. "L R C LFE Ls Rs (WAV, SMPTE)". */
        juce::String describe (Order51 order);

        /** Not empty, no unknown type and no type twice. */
        bool isLayout (const std::vector<ChannelType>& types);
        bool isHeight (ChannelType type);
        /** The other speakers of the type's left or right surround group, in order of preference. */
        std::vector<ChannelType> standInsFor (ChannelType type);
        /** Where a speaker folds into, in order of preference, when the layout lacks it. */
        std::vector<ChannelType> foldTargetsFor (ChannelType type);

        //==============================================================================
        /** The default layout of a channel count; channels beyond it are unknown. */
        std::vector<ChannelType> standardFor (int count);
        /** The channel orders offered for a channel count, as (description, names). */
        std::vector<std::pair<juce::String, juce::StringArray>> layoutsFor (int count);
        /** The WAV channel mask of a layout, or 0 when the WAV format cannot say it. */
        int wavChannelMask (std::vector<ChannelType> types);

        /** The 5.1 order of unnamed six-channel audio of at least a second, told by which
            channel carries only low frequencies (and, for LFE last, which channel follows
            channel 0 most); empty when the content does not tell. Reads at most a minute
            from the middle. */
        juce::StringArray guess (const EditList& list);

        //==============================================================================
        /** Adds the source channels, folded to stereo, into channels 0 and 1 of dest. */
        void foldDownToStereo (const juce::AudioBuffer<float>& source, const std::vector<ChannelType>& types,
                               int numSamples, juce::AudioBuffer<float>& dest, int destStart);
        /** The same for the first numChannels x numSamples of source, the speakers taken from
            the channel names (unnamed six channels as standard 5.1). */
        void foldDownToStereo (const juce::AudioBuffer<float>& source, int numChannels, int numSamples,
                               juce::AudioBuffer<float>& dest, int destStart, const juce::StringArray& channelNames);
        /** One placement per source channel onto the first count channels of the target speakers. */
        std::vector<Placement> place (const std::vector<ChannelType>& source, const std::vector<ChannelType>& target, int count);
    }
}
