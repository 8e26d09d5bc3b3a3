#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace varn
{
    class AppContext;

    /** The panels the settings pages embed: "audio" (the device, record-from and outputs),
        "ffmpeg" and "colors"; null for any other name. */
    std::unique_ptr<juce::Component> createSettingsPanel (AppContext& context, const juce::String& name);
}
