#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

namespace varn
{
    /** The class library's JACK device type, with devices that never hold the thread that opens,
        closes or deletes them for long: a server that accepts the connection and then never
        replies (stopped, or hung) keeps a thread inside the JACK library for as long as it
        likes, and the message thread closes devices, on every change of the audio settings and
        at quit.

        Listing the devices and making one connect to the server too. Each of those steps runs
        on a thread of its own, and the caller waits at most `waitMs`. A step that does not
        finish in time leaves its device behind: it is refused from then on (a late listing or
        making: the names found last stand and no device is made until it ends), and the thread
        that holds it ends it once the server answers, or stays parked in the library until the
        program ends. No thread is killed. Everything else passes through. */
    class JackDeviceType final : public juce::AudioIODeviceType,
                                 private juce::AudioIODeviceType::Listener
    {
    public:
        static constexpr int waitMs = 700;

        /** Wraps the class library's JACK type (as `createAudioIODeviceType_JACK` makes it). */
        explicit JackDeviceType (std::unique_ptr<juce::AudioIODeviceType> classLibraryType);
        ~JackDeviceType() override;

        void scanForDevices() override;
        juce::StringArray getDeviceNames (bool wantInputNames) const override;
        int getDefaultDeviceIndex (bool forInput) const override;
        int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
        bool hasSeparateInputsAndOutputs() const override;
        juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

        class Device;

    private:
        void audioDeviceListChanged() override;
        /** Copies the class library's names: only while no step holds it. */
        void keepNames();

        std::unique_ptr<juce::AudioIODeviceType> type;
        // A scan or a making still running on a thread that outlived its wait; cleared by that
        // thread. The type is that thread's meanwhile.
        std::shared_ptr<std::atomic<bool>> typeBusy = std::make_shared<std::atomic<bool>> (false);
        juce::StringArray names[2];         // outputs, inputs: as the last scan in time found them
        int defaultIndex[2] = { -1, -1 };

        JUCE_DECLARE_NON_COPYABLE (JackDeviceType)
    };
}
