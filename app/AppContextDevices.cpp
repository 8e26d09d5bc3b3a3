/*
 * Opens, closes and chooses the channels of the one shared device manager. A change copies the
 * manager's current setup, edits the copy and hands it back, so settings that aren't mentioned
 * survive. The record side remembers its channels and device in recordInputs and
 * recordInputDevice, which closing fills from the open device and arming reads back. The output
 * side takes its channels from the transport's layout, so the transport must have a layout before
 * the outputs are enabled. When playback has to find a device first, the search ends by enabling
 * the outputs and, if inputsArmed is set, arming the inputs again.
 */
#include "app/AppContext.h"

#include "audio/OutputLayout.h"
#include "audio/Recorder.h"
#include "document/XmlParser.h"
#include "audio/Transport.h"
#include "document/Localization.h"
#include "platform/InputChannels.h"

#include <algorithm>
#include <vector>

// The device's outputs and record inputs. The device's inputs stay closed except while the
// record window wants them; error texts of the device are neither shown nor logged, the device
// keeps whatever set-up it accepted.

namespace varn
{
    namespace
    {
        bool hasSeparateInputs (const juce::AudioDeviceManager& manager)
        {
            auto* type = manager.getCurrentDeviceTypeObject();
            return type != nullptr && type->hasSeparateInputsAndOutputs();
        }

        // Passing true marks the setup as chosen, which is what makes it part of the state that
        // saveAudioSettings stores.
        void apply (juce::AudioDeviceManager& manager, const juce::AudioDeviceManager::AudioDeviceSetup& setup)
        {
            manager.setAudioDeviceSetup (setup, true);
        }
    }

    // Leaves the device alone when no input is open, so a needless call causes no reopening and
    // doesn't overwrite the remembered choice.
    void AppContext::closeInputs()
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        bool foundOpen = false;

        if (device != nullptr && ! device->getActiveInputChannels().isZero())
        {
            // Must be read before the setup is applied, since the active channels are empty once
            // the inputs are closed. The settings hold them as binary digits: channels 0 and 1
            // become "11".
            recordInputs = device->getActiveInputChannels();
            getSettings().setValue ("recordInputs", recordInputs.toString (2, 1));
            foundOpen = true;
        }

        auto setup = deviceManager.getAudioDeviceSetup();
        if (hasSeparateInputs (deviceManager))
        {
            // With separate input devices a named one counts as open even if none of its channels
            // is active, so its name is remembered and cleared too.
            if (setup.inputDeviceName.isNotEmpty())
            {
                recordInputDevice = setup.inputDeviceName;
                getSettings().setValue ("recordInputDevice", recordInputDevice);
                foundOpen = true;
            }
            if (! foundOpen)
                return;
            setup.inputDeviceName = {};
        }
        else if (! foundOpen)
        {
            return;
        }

        setup.inputChannels.clear();
        // With the default flag left on, JUCE would ignore the cleared channels and pick inputs
        // itself.
        setup.useDefaultInputChannels = false;
        apply (deviceManager, setup);
    }

    // Inputs that are already open are kept as they are. With no device at all the recorder is
    // still attached and inputsArmed set, which lets openOutputDevice open the inputs later.
    void AppContext::armInputs()
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        if (device != nullptr && device->getActiveInputChannels().isZero())
        {
            auto setup = deviceManager.getAudioDeviceSetup();
            if (auto* type = deviceManager.getCurrentDeviceTypeObject(); type != nullptr && type->hasSeparateInputsAndOutputs())
            {
                const auto names = type->getDeviceNames (true);
                // The default index can be negative, hence the max. With no input devices the
                // lookup yields an empty name rather than failing.
                setup.inputDeviceName = names.contains (recordInputDevice)
                                          ? recordInputDevice
                                          : names[std::max (0, type->getDefaultDeviceIndex (true))];
            }
            else if (setup.inputDeviceName.isEmpty())
            {
                // One device for both directions: JUCE opens no inputs without an input name.
                setup.inputDeviceName = setup.outputDeviceName;
            }

            if (recordInputs.isZero())
            {
                setup.inputChannels.clear();
                setup.inputChannels.setRange (0, 2, true);
            }
            else
            {
                setup.inputChannels = recordInputs;
            }
            setup.useDefaultInputChannels = false;
            apply (deviceManager, setup);

            // Fetched again because applying a setup may replace the device object, leaving the
            // old pointer dangling.
            device = deviceManager.getCurrentAudioDevice();
            if (device != nullptr && device->getActiveInputChannels().isZero())
            {
                // The remembered channels may not exist on this device: 6 and 7 on a two-channel
                // input open nothing. The first two are tried instead, or only channel 0 on a mono
                // input.
                const int numNames = device->getInputChannelNames().size();
                if (numNames > 0)
                {
                    auto fallback = deviceManager.getAudioDeviceSetup();
                    fallback.inputChannels.clear();
                    fallback.inputChannels.setRange (0, std::min (numNames, 2), true);
                    fallback.useDefaultInputChannels = false;
                    apply (deviceManager, fallback);
                }
            }
        }

        if (! inputsArmed)
            deviceManager.addAudioCallback (recorder.get());
        inputsArmed = true;
    }

    void AppContext::disarmInputs()
    {
        // The recorder goes first, so it is no longer called while the device is reconfigured.
        deviceManager.removeAudioCallback (recorder.get());
        inputsArmed = false;
        closeInputs();
    }

    void AppContext::enableOutputs()
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        if (device == nullptr)
            return;

        const int n = device->getOutputChannelNames().size();
        auto setup = deviceManager.getAudioDeviceSetup();
        // Under the default flag the setup's own channel set isn't what is in use, so the starting
        // point is what the device has active.
        auto wanted = setup.useDefaultOutputChannels ? device->getActiveOutputChannels() : setup.outputChannels;
        const auto before = wanted;

        int main = transport != nullptr ? transport->getOutputLayout().main : 0;
        // A main pair that doesn't fit falls back to the first outputs: main 2 on a two-channel
        // device gives 0, while main 6 on eight channels stays. A mono device then gets just
        // channel 0.
        if (main + 1 >= n)
            main = 0;
        wanted.setRange (main, std::min (n - main, 2), true);

        if (transport != nullptr)
            for (const auto& output : transport->getOutputLayout().outputs)
                for (int c = output.channel; c < output.channel + output.channels; ++c)
                    if (c < n)
                        wanted.setBit (c);

        // An unchanged set is still applied when the default flag was on, because only an explicit
        // set is sure to be honoured from then on.
        if (wanted != before || setup.useDefaultOutputChannels)
        {
            setup.outputChannels = wanted;
            setup.useDefaultOutputChannels = false;
            apply (deviceManager, setup);
        }
    }

    void AppContext::setRecordInputs (const juce::BigInteger& channels)
    {
        recordInputs = channels;
        getSettings().setValue ("recordInputs", recordInputs.toString (2, 1));

        auto* device = deviceManager.getCurrentAudioDevice();
        const bool recording = recorder != nullptr && recorder->recording.load();
        // The choice is stored in any case, but the device is touched only when its inputs are
        // open and no recording is running, so a take keeps its channels.
        if (device == nullptr || device->getActiveInputChannels().isZero() || recording)
            return;

        auto setup = deviceManager.getAudioDeviceSetup();
        setup.inputChannels = channels;
        setup.useDefaultInputChannels = false;
        apply (deviceManager, setup);
    }

    // Doesn't switch an open input; armInputs looks the name up when it opens closed ones.
    void AppContext::setRecordInputDevice (const juce::String& name)
    {
        recordInputDevice = name;
        getSettings().setValue ("recordInputDevice", name);
    }

    juce::StringArray AppContext::getInputDeviceNames() const
    {
        if (auto* type = deviceManager.getCurrentDeviceTypeObject(); type != nullptr && type->hasSeparateInputsAndOutputs())
            return type->getDeviceNames (true);
        return {};
    }

    std::vector<AppContext::InputChoice> AppContext::getInputChoices() const
    {
        std::vector<InputChoice> choices;
        auto* device = deviceManager.getCurrentAudioDevice();
        if (device == nullptr)
            return choices;

        auto names = device->getInputChannelNames();
        auto* type = deviceManager.getCurrentDeviceTypeObject();
        if (type != nullptr && type->hasSeparateInputsAndOutputs() && deviceManager.getAudioDeviceSetup().inputDeviceName.isEmpty())
        {
            // Inputs closed: the names of the device that arming would open.
            const auto inputNames = type->getDeviceNames (true);
            // Has to pick the device by the same rule as armInputs, or the menu would name
            // channels of another device.
            const auto deviceName = inputNames.contains (recordInputDevice)
                                      ? recordInputDevice
                                      : inputNames[std::max (0, type->getDefaultDeviceIndex (true))];
            names = {};
            if (auto known = InputChannels::getNames (deviceName))
                names = *known;
            else if (deviceName.isNotEmpty())
                if (std::unique_ptr<juce::AudioIODevice> probe { type->createDevice ({}, deviceName) })
                    names = probe->getInputChannelNames();
        }

        const auto label = [&names] (int k)
        {
            auto text = juce::String (k + 1);
            if (names[k].isNotEmpty())
                text << ": " << names[k];
            return text;
        };

        // Pairs start at even channels, so with three channels the list is 1 + 2 in stereo, then
        // 1, 2 and 3 in mono. Labels count from 1, firstChannel from 0.
        for (int k = 0; k + 1 < names.size(); k += 2)
            choices.push_back ({ k, 2, tr ("{0} + {1}  (stereo)", label (k), juce::String (k + 2)) });
        for (int k = 0; k < names.size(); ++k)
            choices.push_back ({ k, 1, tr ("{0}  (mono)", label (k)) });
        return choices;
    }

    void AppContext::setOutputLayout (const OutputLayout& layout)
    {
        // The order matters: enableOutputs reads the layout back from the transport, and the
        // device state is saved only once the new outputs are on.
        if (transport != nullptr)
            transport->setOutputLayout (layout);
        getSettings().setValue ("outputLayout", layout.toJson());
        enableOutputs();
        saveAudioSettings();
    }

    void AppContext::saveAudioSettings()
    {
        // JUCE returns no state while nothing was explicitly chosen; the value stored earlier then
        // stays.
        if (auto state = deviceManager.createStateXml())
            getSettings().setValue ("audioDeviceState", state.get());
        settings.saveIfNeeded();
    }
    juce::String AppContext::openOutputDevice()
    {
        if (deviceManager.getCurrentAudioDevice() != nullptr)
            return {};

        const auto original = deviceManager.getCurrentAudioDeviceType();
        // A running JACK server is where the user's sound goes; then the type in use, then the rest.
        std::vector<juce::AudioIODeviceType*> order;
        for (auto* type : deviceManager.getAvailableDeviceTypes())
            order.push_back (type);
        const auto rank = [&original] (const juce::AudioIODeviceType* type)
        {
            return type->getTypeName() == "JACK" ? 0 : type->getTypeName() == original ? 1 : 2;
        };
        // The sort is stable, so types of equal rank keep the manager's order. With ALSA in use
        // and JACK available, JACK comes first, ALSA second.
        std::stable_sort (order.begin(), order.end(), [&rank] (auto* a, auto* b) { return rank (a) < rank (b); });

        const auto saved = XmlParser::parse (getSettings().getValue ("audioDeviceState"));
        juce::String error;
        for (auto* type : order)
        {
            // Devices come and go (a server started, an interface plugged in): look again.
            type->scanForDevices();
            const auto outputs = type->getDeviceNames (false);
            if (outputs.isEmpty())
                continue;

            // The type is switched before the names are gathered, so that the setup read below
            // belongs to this type.
            if (deviceManager.getCurrentAudioDeviceType() != type->getTypeName())
                deviceManager.setCurrentAudioDeviceType (type->getTypeName(), true);

            // The device chosen last when it is there, else (or when it fails) the type's default one.
            juce::StringArray names;
            for (const auto& chosen : { deviceManager.getAudioDeviceSetup().outputDeviceName,
                                        saved != nullptr && saved->getStringAttribute ("deviceType") == type->getTypeName()
                                            ? saved->getStringAttribute ("audioOutputDeviceName") : juce::String() })
                if (outputs.contains (chosen))
                    names.addIfNotAlreadyThere (chosen);
            names.addIfNotAlreadyThere (outputs[std::max (0, type->getDefaultDeviceIndex (false))]);
            for (const auto& name : names)
            {
                // Stops at the first success, including a device that the type switch itself may
                // have opened.
                if (deviceManager.getCurrentAudioDevice() != nullptr)
                    break;
                auto setup = deviceManager.getAudioDeviceSetup();
                setup.outputDeviceName = name;
                setup.inputDeviceName = {};
                setup.inputChannels.clear();
                setup.useDefaultInputChannels = false;
                // Starts on the device's default outputs; enableOutputs then turns them into an
                // explicit set with the layout's channels added.
                setup.useDefaultOutputChannels = true;
                error = deviceManager.setAudioDeviceSetup (setup, true);
            }

            if (deviceManager.getCurrentAudioDevice() != nullptr)
            {
                enableOutputs();
                // The setup above left the inputs closed. The recorder is already attached, so
                // this only opens them again.
                if (inputsArmed)
                    armInputs();
                return {};
            }
        }

        // Nothing opened, so the earlier type returns, with false so that the failed search isn't
        // recorded as a choice.
        if (deviceManager.getCurrentAudioDeviceType() != original)
            deviceManager.setCurrentAudioDeviceType (original, false);

        auto text = tr ("There's no audio output to play through. Connect an audio device or start the JACK server, then play again.");
        // Holds the message of the last device tried, and is empty when no type listed an output.
        if (error.isNotEmpty())
            text << "\n\n" << error;
        return text;
    }
}
