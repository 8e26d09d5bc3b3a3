/*
 * Filters the toolbar's item table by the chosen ids, so the order of the choice itself has no
 * effect.
 */
#include "controls/RightClickMenu.h"

#include "app/AppContext.h"

namespace varn
{
    juce::PopupMenu makeRightClickMenu (AppContext& context)
    {
        const auto items = getRightClickItems (context);
        juce::PopupMenu menu;
        int lastGroup = -1;
        for (const auto& row : getToolbarItems (context))
        {
            if (! items.contains (row.id))
                continue;
            // No separator opens the menu, and a group with nothing chosen adds none.
            if (lastGroup >= 0 && row.group != lastGroup)
                menu.addSeparator();
            menu.addCommandItem (&context.commandManager, row.commandId);
            lastGroup = row.group;
        }
        return menu;
    }
}
