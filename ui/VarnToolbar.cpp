/*
 * Lays out a row of command buttons in groups, with the insert lights among them, and offers the
 * buttons that don't fit in a menu. rebuild makes the buttons from the ids in force and then calls
 * resized, which places them and fills hiddenCommands for that menu. A change of the options leads
 * back to rebuild only when the ids differ. getIdealWidth and resized have to use the same
 * measures.
 */
#include "ui/VarnToolbar.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "document/Localization.h"
#include "controls/ToolbarItems.h"

namespace varn
{
    VarnToolbar::VarnToolbar (AppContext& c) : context (c), insertLights (c)
    {
        setOpaque (true);
        offerNewToolbarButtons (context);
        addAndMakeVisible (insertLights);
        addChildComponent (overflowButton);
        overflowButton.setWantsKeyboardFocus (false);
        overflowButton.setTooltip (tr ("More buttons (the toolbar's too narrow for them)"));
        overflowButton.onClick = [this]
        {
            buildOverflowMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&overflowButton)
                                                   .withDeletionCheck (*this));
        };
        // From here on both broadcasters hold a pointer to this toolbar. The destructor takes them
        // back through the context, which therefore has to outlive the toolbar.
        context.commandManager.addListener (this);
        context.optionsChanged.addChangeListener (this);
        rebuild();
    }

    VarnToolbar::~VarnToolbar()
    {
        context.optionsChanged.removeChangeListener (this);
        context.commandManager.removeListener (this);
    }

    //==============================================================================
    void VarnToolbar::rebuild()
    {
        idsInForce = getToolbarButtons (context);
        buttons.clear();
        groupStarts.clear();

        // Groups are compared among the shown items only, so a group with none of them leaves no
        // gap. Shown items of groups 1, 1, 2 give the starts 0 and 2.
        int lastGroup = -1;
        for (const auto& item : getToolbarItems (context))
        {
            if (! idsInForce.contains (item.id))
                continue;
            if (item.group != lastGroup)
                groupStarts.push_back (buttons.size());
            lastGroup = item.group;
            addAndMakeVisible (buttons.add (new CommandIconButton (context.commandManager, item.commandId, item.icon)));
        }

        // New buttons have no bounds until resized sets them, and paint places the separators by
        // those bounds.
        refresh();
        resized();
        repaint();
    }

    void VarnToolbar::refresh()
    {
        for (auto* button : buttons)
            button->refresh();
    }

    void VarnToolbar::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        if (getToolbarButtons (context) == idsInForce)
            return;
        rebuild();
        // Called after rebuild, so that getIdealWidth already counts the new buttons.
        if (onButtonsChanged)
            onButtonsChanged();
    }

    int VarnToolbar::getIdealWidth() const
    {
        const auto separators = (int) std::count_if (groupStarts.begin(), groupStarts.end(), [] (int start) { return start > 0; });
        // 188 is the 6 at the left, the 177 of the lights and 5 to spare. Ten buttons in three
        // groups need 188 + 24 + 310 = 522.
        return 188 + 12 * separators + 31 * buttons.size();
    }

    juce::PopupMenu VarnToolbar::buildOverflowMenu() const
    {
        juce::PopupMenu menu;
        for (auto id : hiddenCommands)
            menu.addCommandItem (&context.commandManager, id);
        return menu;
    }

    //==============================================================================
    void VarnToolbar::resized()
    {
        const auto width = getWidth();
        const auto n = buttons.size();
        int lightsIndex = n;
        for (int i = n; --i >= 0;)
            if (buttons[i]->getCommandID() == CommandIds::settings)
            {
                lightsIndex = i;
                break;
            }

        hiddenCommands.clear();
        const auto needed = getIdealWidth();
        int x = 6;
        bool overflowing = false;
        // Runs one round past the last button, so that the lights can stand at the end when there
        // is no settings button.
        for (int i = 0; i <= n; ++i)
        {
            if (i > 0 && std::find (groupStarts.begin(), groupStarts.end(), i) != groupStarts.end())
                x += 12;
            if (i == lightsIndex)
            {
                insertLights.setBounds (x, 3, 165, 30);
                insertLights.setVisible (x + 165 <= width - 36 || needed <= width);
                x += 177;
            }
            if (i == n)
                break;

            // Unless the whole row fits, 36 at the right are kept for the overflow button. At a
            // width of 300 with 522 needed, buttons show up to x = 234. x only grows, so the first
            // that doesn't fit and those after it go into the menu, in order.
            const auto fits = needed <= width || x + 30 <= width - 36;
            overflowing = overflowing || ! fits;
            buttons[i]->setVisible (! overflowing);
            if (overflowing)
                hiddenCommands.add (buttons[i]->getCommandID());
            buttons[i]->setBounds (x, 3, 30, 30);
            x += 31;
        }

        overflowButton.setVisible (! hiddenCommands.isEmpty());
        overflowButton.setBounds (width - 34, 3, 30, 30);
    }

    void VarnToolbar::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (0xff1d1e21));
        g.setColour (juce::Colour (0xff2c2e33));
        g.fillRect (0, getHeight() - 1, getWidth(), 1);

        g.setColour (juce::Colour (0xff34363b));
        for (auto start : groupStarts)
            if (start > 0 && start < buttons.size())
                g.fillRect (buttons[start]->getX() - 6, 8, 1, std::max (getHeight() - 16, 0));
    }

    void VarnToolbar::mouseDown (const juce::MouseEvent& e)
    {
        // Clicks on a visible button go to that button, so this menu opens from the bar around
        // them.
        if (! e.mods.isPopupMenu())
            return;
        juce::PopupMenu menu;
        menu.addCommandItem (&context.commandManager, CommandIds::customizeToolbar);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ e.getScreenX(), e.getScreenY(), 1, 1 })
                                .withDeletionCheck (*this));
    }
}
