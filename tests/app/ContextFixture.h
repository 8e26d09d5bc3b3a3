#pragma once

#include "app/AppContext.h"
#include "platform/OfflineDeviceType.h"

#include <juce_data_structures/juce_data_structures.h>

#include "TestSupport.h"

#include <memory>
#include <optional>

namespace varn::test
{
    /** A context in folders of its own (settings, data, caches, logs) on the offline device, so
        no test touches the user's files or a sound card. The settings file can be written
        before the context is made. */
    class ContextFixture
    {
    public:
        explicit ContextFixture (int numInputs = 8, int numOutputs = 8)
        {
            AppContext::addDeviceTypesForTesting = [numInputs, numOutputs] (juce::AudioDeviceManager& manager)
            {
                manager.addAudioDeviceType (std::make_unique<OfflineDeviceType> (numInputs, numOutputs));
            };
        }

        ~ContextFixture()
        {
            context.reset();
            AppContext::addDeviceTypesForTesting = nullptr;
        }

        juce::File getSettingsFile() const  { return folder.file ("config").getChildFile ("Varn").getChildFile ("Varn.settings"); }
        juce::File getDataFolder() const    { return folder.file ("data").getChildFile ("Varn"); }

        /** Writes a settings file holding these values (as the properties file stores them). */
        void writeSettings (const juce::String& key, const juce::String& value)
        {
            juce::StringPairArray values;
            values.set (key, value);
            writeSettings (values);
        }

        void writeSettings (const juce::StringPairArray& values)
        {
            juce::PropertiesFile::Options options;
            options.applicationName = "Varn";
            options.filenameSuffix = ".settings";
            options.folderName = getSettingsFile().getParentDirectory().getFullPathName();
            juce::PropertiesFile file (options);
            for (const auto& key : values.getAllKeys())
                file.setValue (key, values[key]);
            file.save();
        }

        /** A saved device state that selects the offline device. */
        static juce::String offlineDeviceState()
        {
            return "<DEVICESETUP deviceType=\"Offline\" audioOutputDeviceName=\"Offline\" audioInputDeviceName=\"Offline\"/>";
        }

        AppContext& make()
        {
            context = std::make_unique<AppContext>();
            return *context;
        }

        /** The context's settings as saved on disk. */
        std::unique_ptr<juce::XmlElement> readSavedSettings() const { return juce::parseXML (getSettingsFile()); }

        TempFolder folder;
        ScopedEnvironment config { "XDG_CONFIG_HOME", folder.file ("config").getFullPathName().toRawUTF8() };
        ScopedEnvironment data { "XDG_DATA_HOME", folder.file ("data").getFullPathName().toRawUTF8() };
        ScopedEnvironment cache { "XDG_CACHE_HOME", folder.file ("cache").getFullPathName().toRawUTF8() };
        ScopedEnvironment state { "XDG_STATE_HOME", folder.file ("state").getFullPathName().toRawUTF8() };
        ScopedEnvironment aiFolder { "VARN_AI_DIR", nullptr };
        // No session bus: the keychain store refuses instead of reaching the user's keyring
        // (except in a keychain session of the test's own, tests/platform/keychain-session.sh).
        ScopedEnvironment bus { "DBUS_SESSION_BUS_ADDRESS",
                                juce::SystemStats::getEnvironmentVariable ("VARN_KEYCHAIN_SESSION", {}) == "service"
                                    ? juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}).toRawUTF8()
                                    : ("unix:path=" + folder.file ("no-bus").getFullPathName()).toRawUTF8() };
        std::unique_ptr<AppContext> context;
    };
}
