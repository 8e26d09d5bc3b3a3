#include "ui/dialogs/SettingsPanels.h"

namespace varn
{
    std::unique_ptr<juce::Component> createSettingsPanel (AppContext&, const juce::String&)
    {
        // The device, FFmpeg and colour panels come with their own classes.
        return nullptr;
    }
}
