#pragma once

#include "analysis/ElectricPiano.h"
#include "app/AppContext.h"

#include <atomic>

namespace varn
{
    /** Plays a clicked chord on the electric piano through the device, on the output pair the
        transport plays its main outputs on, at the transport's output level. It stays
        registered with the device for the whole run. The callback runs on the audio thread and
        shares only `outputChannel`, the piano's chord queue and the transport's atomic level. */
    class AppContext::ChordAudition final : public juce::AudioIODeviceCallback
    {
    public:
        explicit ChordAudition (AppContext& context);

        /** Message thread: plays the notes (MIDI numbers) on the pair starting at the transport's
            main output. */
        void play (const std::vector<int>& notes);

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                               float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceStopped() override {}

        AppContext& context;
        ElectricPiano piano;
        /** The first device output of the pair played on; clamped to the device on use. */
        std::atomic<int> outputChannel { 0 };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordAudition)
    };
}
