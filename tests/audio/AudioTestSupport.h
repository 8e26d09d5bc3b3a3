#pragma once

#include "document/DocumentState.h"
#include "document/Workspace.h"

#include <algorithm>
#include <atomic>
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

    /** Audio in memory read like a slow disk: a read that does not go on from where the last
        one ended (a seek) takes 200 ms, on whichever thread reads. */
    class SlowDisk final : public Workspace
    {
    public:
        SlowDisk (juce::AudioBuffer<float> audio, double rate)
            : Workspace (audio.getNumChannels(), rate, audio.getNumSamples()), buffer (std::move (audio)) {}

        juce::String getDescription() const override { return "slow disk"; }

        void readInRange (float* const* dest, juce::int64 start, int numFrames) const override
        {
            if (lastEnd.exchange (start + numFrames) != start)
                juce::Thread::sleep (200);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                std::copy_n (buffer.getReadPointer (c, (int) start), numFrames, dest[c]);
        }

    private:
        const juce::AudioBuffer<float> buffer;
        mutable std::atomic<juce::int64> lastEnd { -1 };
    };

    /** Channel c holds value x (c + 1) throughout. */
    juce::AudioBuffer<float> constantAudio (int channels, int length, float value);

    /** A track of constant audio (see constantAudio) at 48 kHz. */
    Track trackOf (int id, int channels, float value, int length = 64);
}
