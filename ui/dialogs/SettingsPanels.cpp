#include "ui/dialogs/SettingsPanels.h"

#include "ui/dialogs/AudioSettingsPanel.h"

namespace varn
{
    std::unique_ptr<juce::Component> createSettingsPanel (AppContext& context, const juce::String& name)
    {
        if (name == "audio")
            return std::make_unique<AudioSettingsPanel> (context);
        // The FFmpeg and colour panels come with their own classes.
        return nullptr;
    }
}
