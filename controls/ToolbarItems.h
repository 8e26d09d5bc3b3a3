#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace varn
{
    class AppContext;

    /** One command that can be a toolbar button or a right-click item. The user's choices
        store `id`, never the command number, so they survive changes of the command table. */
    struct ToolbarItem
    {
        juce::String id;            // "copy", "process:NORM"
        juce::String menu;          // the menu the toolbar chooser lists it under
        juce::String icon;          // an Icons::get key
        int group = 0;              // separator group, 0 to 15
        int commandId = 0;
        bool isDefault = false;     // on the toolbar when the user chose no buttons
    };

    //==============================================================================
    /** The fixed table in its order, process rows resolved against the registry in force; rows
        whose process is not registered are left out. Message thread; built on every call. */
    std::vector<ToolbarItem> getToolbarItems (AppContext& context);
    /** The ids of the default toolbar buttons, in table order. */
    juce::StringArray getDefaultToolbarButtons (AppContext& context);
    /** The toolbar ids in force: the user's list, or the defaults when it is empty. */
    juce::StringArray getToolbarButtons (AppContext& context);
    /** The default right-click ids present in the table, in table order. */
    juce::StringArray getDefaultRightClickItems (AppContext& context);
    /** The right-click ids in force: the user's list, the defaults when it is empty, none when
        it holds "-". */
    juce::StringArray getRightClickItems (AppContext& context);

    /** Puts default buttons that were added since the user last saw the toolbar onto a toolbar
        the user customised, once each; stores the options only when something changed. */
    void offerNewToolbarButtons (AppContext& context);
}
