#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    class AppContext;

    /** The commands a right-click in the waveform offers, as the user chose them (the
        "rightClickItems" option: empty for the defaults, "-" for none). Each item is a
        command of the context's command manager, so it shows the name, key and enabling the
        front command target reports. */
    juce::PopupMenu makeRightClickMenu (AppContext& context);

    /** The default items' ids: "copy", "silence", "delete", "process:FAIN", "process:FAOU",
        "process:NORM", "repairClick", "process:PTDR" (those of registered processes only). */
    juce::StringArray getDefaultRightClickItems (AppContext& context);
}
