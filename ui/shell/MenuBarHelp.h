#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    /** The menu bar's help services under the names the guide and the shell use. Here, with
        each main window holding its own juce::MenuBarComponent, the title's area is found in
        the front window's bar; a real menu can't be opened onto an item, so showMacMenuItem
        answers false and the shell pops up its own copy of the menu under the title; and
        there is no Help-menu search to join (the help window's own field, Ctrl+F, is it).
        Message thread only. */

    /** Where the shell finds the front window's menu bar; unset, or answering nullptr, means none. */
    extern std::function<juce::MenuBarComponent*()> getFrontMenuBar;

    /** The screen area of the menu-bar title whose text equals title, in the front window's
        bar; empty when there is no bar or no such title. */
    juce::Rectangle<int> getMacMenuBarTitleArea (const juce::String& title);

    /** The title's area in this bar, from its model's names and its look's item widths. */
    juce::Rectangle<int> getMenuBarTitleArea (juce::MenuBarComponent& bar, const juce::String& title);

    /** The showing bar of that model under the mouse, else the one in the active window; null
        when no window shows one. */
    juce::MenuBarComponent* findBarShowing (juce::MenuBarModel& model);

    /** The menu in as many columns as it needs to open below that screen area (a title) on its
        display, measured by the look it will be drawn with. The class library moves a menu that
        is taller than the room below up over its title, where the click that opened it lands
        on it and closes it again. A menu that fits, or has columns of its own, comes back as it is. */
    juce::PopupMenu fitMenuBelow (const juce::PopupMenu& menu, juce::Rectangle<int> screenArea, juce::LookAndFeel& look);

    /** Would open the menu bar's menu along path and highlight the item; no menu bar of the
        system can be driven here, so this answers false and the caller falls back. */
    bool showMacMenuItem (const juce::StringArray& path, const juce::String& itemText);

    /** Would register the guide with the system's Help-menu search; none exists here, so
        this keeps nothing. */
    void addGuideToMacHelpSearch (std::function<void (const juce::String& anchor)> show);
}
