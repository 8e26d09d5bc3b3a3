#pragma once

#include "controls/ToolbarItems.h"

namespace varn
{
    /** The commands a right-click in the waveform offers, as the user chose them (the
        "rightClickItems" option), in table order with a separator between groups. Each item is
        a command of the context's command manager, so it shows the name, key and enabling the
        front command target reports. */
    juce::PopupMenu makeRightClickMenu (AppContext& context);
}
