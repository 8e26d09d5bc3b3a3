/*
 * Implements two buttons that draw an icon and act through a shared command manager: one runs a
 * single command, the other opens a menu of several. Neither keeps a command's state of its own:
 * the icon button copies it into the enabled and toggle states when refresh() is called, and the
 * menu button asks for it while building the menu. The icons are fetched once per colour in the
 * constructors, and painting just picks one. The drawing helpers at the top are shared, so a
 * change there alters both buttons.
 */
#include "controls/CommandIconButton.h"
#include "controls/CommandMenuButton.h"

#include "app/look/Icons.h"
#include "document/Localization.h"

namespace varn
{
    namespace
    {
        const juce::Colour normalColour { 0xffc4c7cc };
        const juce::Colour disabledColour { 0xff5d6168 };
        const juce::Colour accentColour { 0xff4f7cff };

        juce::Rectangle<float> innerOf (const juce::Component& c)
        {
            return c.getLocalBounds().reduced (1).toFloat();
        }

        // A null icon draws nothing. The icon is a square scaled from the shorter side: an inner
        // area of 30 x 24 at 0.58 gives a side of 13.92.
        void drawIcon (juce::Graphics& g, const juce::Drawable* icon, juce::Rectangle<float> inner, float scale)
        {
            if (icon == nullptr)
                return;
            const auto side = std::min (inner.getWidth(), inner.getHeight()) * scale;
            icon->drawWithin (g, inner.withSizeKeepingCentre (side, side), juce::RectanglePlacement::centred, 1.0f);
        }

        void fillHover (juce::Graphics& g, juce::Rectangle<float> inner, bool down)
        {
            g.setColour (juce::Colours::white.withAlpha (down ? 0.16f : 0.09f));
            g.fillRoundedRectangle (inner, 4.0f);
        }

        /** The short name, or the description when there is one. */
        juce::String nameOf (const juce::ApplicationCommandInfo& info)
        {
            return info.description.isNotEmpty() ? info.description : info.shortName;
        }
    }

    //==============================================================================
    CommandIconButton::CommandIconButton (juce::ApplicationCommandManager& c, int id, const juce::String& iconKey)
        : juce::Button (iconKey), commands (c), commandId (id),
          normal (Icons::get (iconKey, normalColour)), highlightedIcon (Icons::get (iconKey, juce::Colours::white)),
          disabled (Icons::get (iconKey, disabledColour)), ticked (Icons::get (iconKey, accentColour))
    {
        // A click must not take the keyboard focus, because the command manager starts from the
        // focused component when it looks for a command's target.
        setWantsKeyboardFocus (false);
        // The painted result is cached, so after changing lit, tickShowsAsIcon or iconScale the
        // owner has to call repaint() for it to show.
        setBufferedToImage (true);

        // The command has to be registered before the button is made, or there is no tooltip. The
        // text is put together once, so a key assigned later does not appear in it.
        if (const auto* info = commands.getCommandForID (commandId))
        {
            auto tip = info->shortName;
            const auto keys = commands.getKeyMappings() != nullptr ? commands.getKeyMappings()->getKeyPressesAssignedToCommand (commandId)
                                                                   : juce::Array<juce::KeyPress>();
            if (! keys.isEmpty())
                tip << "  (" << keys.getFirst().getTextDescriptionWithIcons() << ")";
            setTooltip (tip);
        }
    }

    // Must be called for the button to follow its command; nothing here calls it. The lookup fills
    // info with the target's current flags, and a command without a target shows as disabled.
    void CommandIconButton::refresh()
    {
        juce::ApplicationCommandInfo info (commandId);
        auto* target = commands.getTargetForCommand (commandId, info);
        setEnabled (target != nullptr && (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0);
        // Sent without notification because a notified toggle counts as a click, which would run
        // the command merely for mirroring its state.
        setToggleState ((info.flags & juce::ApplicationCommandInfo::isTicked) != 0, juce::dontSendNotification);
    }

    void CommandIconButton::clicked()
    {
        // The true asks for asynchronous invocation: the command runs later from the message loop,
        // after the click handling has returned.
        commands.invokeDirectly (commandId, true);
    }

    void CommandIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        const auto inner = innerOf (*this);
        // Disabled wins over the rest: no tick, hover or lit colour is drawn.
        if (! isEnabled())
        {
            drawIcon (g, disabled.get(), inner, iconScale);
            return;
        }

        const auto isTicked = getToggleState();
        if (isTicked && ! tickShowsAsIcon)
        {
            g.setColour (accentColour.withAlpha (down ? 0.7f : 0.9f));
            g.fillRoundedRectangle (inner, 4.0f);
        }
        else if (highlighted || down)
        {
            fillHover (g, inner, down);
        }

        // The accent icon comes first, so a lit button keeps it under the mouse. A tick shown as a
        // background gets the white icon instead, since an accent icon would vanish against the
        // accent fill.
        const juce::Drawable* icon = normal.get();
        if (lit || (tickShowsAsIcon && isTicked))
            icon = ticked.get();
        else if (highlighted || down || isTicked)
            icon = highlightedIcon.get();
        drawIcon (g, icon, inner, iconScale);
    }

    //==============================================================================
    CommandMenuButton::CommandMenuButton (juce::ApplicationCommandManager& c, const juce::String& iconKey,
                                          const juce::String& tooltip, std::vector<int> ids)
        : juce::Button (iconKey), commands (c), commandIds (std::move (ids)),
          normal (Icons::get (iconKey, normalColour)), highlightedIcon (Icons::get (iconKey, juce::Colours::white))
    {
        setWantsKeyboardFocus (false);
        // Opens the menu on the press rather than on the release.
        setTriggeredOnMouseDown (true);
        setTooltip (tooltip);
    }

    // Reads the commands' current state on each call, so a menu is right for the moment it is
    // built and should not be kept. Ids equal to 0 become separators; the others become items that
    // run through the manager.
    juce::PopupMenu CommandMenuButton::buildMenu() const
    {
        juce::PopupMenu menu;
        for (auto id : commandIds)
        {
            if (id == 0)
            {
                menu.addSeparator();
                continue;
            }

            juce::ApplicationCommandInfo info (id);
            const auto* target = commands.getTargetForCommand (id, info);
            const auto name = nameOf (info);
            // The name must begin with exactly "Show " and the command must be ticked and have a
            // target; otherwise the standard item is used, tick included.
            if (target != nullptr && (info.flags & juce::ApplicationCommandInfo::isTicked) != 0 && name.startsWith ("Show "))
            {
                // Dropping the first 5 characters turns "Show Markers" into "Hide Markers". The
                // whole phrase goes through tr, so translations need the "Hide ..." form as an
                // entry.
                juce::PopupMenu::Item item (tr ("Hide " + name.substring (5)));
                item.itemID = id;
                item.isEnabled = (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
                // Captures the manager and the id rather than this button, so the action does not
                // depend on the button still existing. The manager has to outlive the menu.
                item.action = [&manager = commands, id] { manager.invokeDirectly (id, true); };
                // addCommandItem fills in the shortcut text by itself; an item built by hand needs
                // it set here. The first assigned key is the one shown.
                if (auto* mappings = commands.getKeyMappings())
                    if (const auto keys = mappings->getKeyPressesAssignedToCommand (id); ! keys.isEmpty())
                        item.shortcutKeyDescription = keys.getFirst().getTextDescriptionWithIcons();
                menu.addItem (std::move (item));
            }
            else
            {
                menu.addCommandItem (&commands, id);
            }
        }
        return menu;
    }

    void CommandMenuButton::clicked()
    {
        // Returns at once while the menu stays open. The deletion check closes the menu without
        // running anything if the button is destroyed meanwhile.
        buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withDeletionCheck (*this));
    }

    void CommandMenuButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        const auto inner = innerOf (*this);
        if (highlighted || down)
        {
            fillHover (g, inner, down);
            drawIcon (g, highlightedIcon.get(), inner, 0.7f);
        }
        else
        {
            drawIcon (g, normal.get(), inner, 0.7f);
        }
    }
}
