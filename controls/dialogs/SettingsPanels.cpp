/*
 * Makes the panel for a given name and hands it to the caller to own, which spares the pages from
 * including the panel classes; Page::addPanel adds no row for a null result.
 */
#include "controls/dialogs/SettingsPanels.h"

#include "controls/dialogs/AudioSettingsPanel.h"
#include "controls/dialogs/FFmpegSettingsComponent.h"
#include "controls/dialogs/WaveformColors.h"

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
