/*
 * Builds the waveform's context menu from a fixed table of rows. The table alone sets order and
 * separators, while the user's option, or the defaults, only decides which rows appear. Rows whose
 * process isn't registered resolve to command 0 and drop out.
 */
#include "ui/widgets/RightClickMenu.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"

namespace varn
{
    namespace
    {
        /** The rows the right-click menu can hold, in menu order, with their separator group. */
        struct Row
        {
            const char* id;
            int group;
            int commandId;              // 0 for a process, found by its id in the registry
        };

        // Rows of one group must stand together, since a separator is added wherever the group
        // number changes.
        const Row rows[] {
            { "cut", 2, CommandIds::cut },
            { "copy", 2, CommandIds::copy },
            { "paste", 2, CommandIds::paste },
            { "silence", 2, CommandIds::silence },
            { "delete", 2, CommandIds::deleteSelection },
            { "process:FAIN", 11, 0 },
            { "process:FAOU", 11, 0 },
            { "process:NORM", 11, 0 },
            { "repairClick", 13, CommandIds::repairClick },
            { "process:PTDR", 14, 0 },
        };

        int commandOf (AppContext& context, const Row& row)
        {
            if (row.commandId != 0)
                return row.commandId;
            // The registry knows the id without its prefix, "FAIN" for "process:FAIN". Its index
            // is the offset from firstProcess, so index 3 gives firstProcess + 3.
            const auto index = context.processRegistry.indexOf (juce::String (row.id).fromFirstOccurrenceOf (":", false, false));
            return index < 0 ? 0 : CommandIds::firstProcess + index;
        }
    }

    juce::StringArray getDefaultRightClickItems (AppContext& context)
    {
        // Cut and paste are left out here and show only when chosen. The order of this list has no
        // effect.
        static const juce::StringArray defaults { "copy", "delete", "silence", "process:NORM", "process:FAIN",
                                                  "process:FAOU", "process:PTDR", "repairClick" };
        juce::StringArray items;
        for (const auto& row : rows)
            if (defaults.contains (row.id) && commandOf (context, row) != 0)
                items.add (row.id);
        return items;
    }

    juce::PopupMenu makeRightClickMenu (AppContext& context)
    {
        const auto& chosen = context.options.rightClickItems;
        // A "-" anywhere in the option empties the menu, even beside other ids.
        const auto items = chosen.isEmpty() ? getDefaultRightClickItems (context)
                                            : chosen.contains ("-") ? juce::StringArray() : chosen;
        juce::PopupMenu menu;
        int lastGroup = -1;
        for (const auto& row : rows)
        {
            const auto command = commandOf (context, row);
            if (! items.contains (row.id) || command == 0)
                continue;
            // Comparing with the last row added, not the last one in the table, avoids leading and
            // doubled separators.
            if (lastGroup >= 0 && row.group != lastGroup)
                menu.addSeparator();
            menu.addCommandItem (&context.commandManager, command);
            lastGroup = row.group;
        }
        return menu;
    }
}
