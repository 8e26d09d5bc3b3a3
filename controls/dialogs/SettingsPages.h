#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** Writes downloaded usage data into the folder as "Varn usage data.json" (numbered when
        taken) with CR LF line ends; the file, or none when it could not be written. */
    juce::File saveUsageData (const juce::File& folder, const juce::String& text);
    /** Where downloaded usage data goes: the desktop the user's XDG folders name, else their
        downloads folder, else home; made when missing. None when none can be made. */
    juce::File usageDataFolder();
}
