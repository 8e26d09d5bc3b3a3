#pragma once

#include "document/DocumentState.h"
#include "document/Workspace.h"

#include <memory>

namespace varn::test
{
    /** Channel c of sample i holds (i + 1) / 100000 + c, so every sample tells where it came from. */
    juce::AudioBuffer<float> positionAudio (int channels, int length);

    inline EditList listOf (juce::AudioBuffer<float> audio, double rate)
    {
        return EditList::fromWorkspace (std::make_shared<const MemoryWorkspace> (std::move (audio), rate));
    }

    inline std::shared_ptr<DocumentState> stateOf (juce::AudioBuffer<float> audio, double rate = 48000.0,
                                                   juce::StringArray names = {})
    {
        auto state = std::make_shared<DocumentState> (listOf (std::move (audio), rate), MarkerList());
        state->channelNames = std::move (names);
        return state;
    }

    /** Channel c holds value x (c + 1) throughout. */
    juce::AudioBuffer<float> constantAudio (int channels, int length, float value);

    /** A track of constant audio (see constantAudio) at 48 kHz. */
    Track trackOf (int id, int channels, float value, int length = 64);
}
