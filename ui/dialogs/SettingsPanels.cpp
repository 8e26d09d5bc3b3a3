/*
 * Turns a panel name into a newly built settings component that the caller owns; names match
 * exactly, case included, and an unknown one gives null.
 */
#include "ui/dialogs/SettingsPanels.h"

#include "ui/dialogs/AudioSettingsPanel.h"
#include "ui/dialogs/FFmpegSettingsComponent.h"
#include "ui/dialogs/WaveformColors.h"

namespace varn
{
    std::unique_ptr<juce::Component> createSettingsPanel (AppContext& context, const juce::String& name)
    {
        if (name == "audio")
            return std::make_unique<AudioSettingsPanel> (context);
        if (name == "colors")
            return std::make_unique<ColorsComponent> (context);
        if (name == "ffmpeg")
            return std::make_unique<FFmpegSettingsComponent> (context, false);
        return nullptr;
    }
}
