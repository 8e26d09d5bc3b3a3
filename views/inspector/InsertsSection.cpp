/*
 * Shows the document's insert chain as numbered slots, each with a name button and, when a plug-in
 * is loaded, bypass and window buttons. Clicks, menus and drags go to the host or the chain, and
 * refresh() then reads the state back into the buttons; a command watch calls it as well, so
 * changes made elsewhere show up. refresh() compares before it writes and repaints only what
 * differs. The slot state it stores in each name button also decides how that button is drawn and
 * whether it can be dragged.
 */
#include "views/inspector/InsertsSection.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "document/Localization.h"
#include "plugins/InsertChain.h"

namespace varn
{
    namespace
    {
        // A pressed button's colour wins over a highlighted one's. The bounds are reduced by half
        // a pixel so that the outline, 1 wide, falls on whole pixels.
        void paintButtonBody (juce::Graphics& g, juce::Rectangle<float> bounds, bool highlighted, bool down)
        {
            const auto r = bounds.reduced (0.5f);
            g.setColour (juce::Colour (down ? 0xff3a3c42 : highlighted ? 0xff36383d : 0xff303237));
            g.fillRoundedRectangle (r, 4.0f);
            g.setColour (juce::Colour (0xff3e4046));
            g.drawRoundedRectangle (r, 4.0f, 1.0f);
        }
    }

    //==============================================================================
    Inspector::InsertsSection::NameButton::NameButton() : juce::Button ({})
    {
        // Both settings are needed to keep the keyboard focus where it was: one for focus in
        // general, the other for mouse clicks.
        setWantsKeyboardFocus (false);
        setMouseClickGrabsKeyboardFocus (false);
    }

    void Inspector::InsertsSection::NameButton::mouseDown (const juce::MouseEvent& e)
    {
        // The flag lasts until the button is released, so that the drag and release of the same
        // press are ignored too. juce::Button never sees this press, and the menu click doesn't
        // also count as an ordinary click.
        menuShown = e.mods.isPopupMenu() || e.mods.isCtrlDown();
        if (menuShown)
        {
            if (onRightClick)
                onRightClick();
            return;
        }
        juce::Button::mouseDown (e);
    }

    void Inspector::InsertsSection::NameButton::mouseDrag (const juce::MouseEvent& e)
    {
        if (menuShown)
            return;
        const auto dy = e.getDistanceFromDragStartY();
        // A drag starts only from a slot that isn't empty, and only by vertical movement: 4 pixels
        // give 16 and still count as a click, 5 give 25 and start it. Once started it goes on even
        // if the mouse returns to where it began.
        if (! dragging && (slotState == 0 || dy * dy < 17))
        {
            juce::Button::mouseDrag (e);
            return;
        }
        if (! dragging)
        {
            dragging = true;
            setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        }
        if (onDrag)
            onDrag (e, false);
    }

    void Inspector::InsertsSection::NameButton::mouseUp (const juce::MouseEvent& e)
    {
        if (menuShown)
        {
            menuShown = false;
            return;
        }
        if (! dragging)
        {
            juce::Button::mouseUp (e);
            return;
        }
        // juce::Button::mouseUp() is left out here, since it would take the release as a click and
        // open the plug-in browser. Its pressed look, set at mouseDown(), therefore has to be
        // reset by hand.
        dragging = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        setState (juce::Button::buttonNormal);
        if (onDrag)
            onDrag (e, true);
    }

    void Inspector::InsertsSection::NameButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        const auto bounds = getLocalBounds().toFloat();
        // refresh() sets the state: 0 empty, 1 loaded, 2 loaded but bypassed, 3 named in the chain
        // but not loaded. Only 1 and 2 get a solid body; the others get a dashed outline.
        if (slotState == 1 || slotState == 2)
        {
            paintButtonBody (g, bounds, highlighted, down);
        }
        else
        {
            juce::Path outline;
            outline.addRoundedRectangle (bounds.reduced (0.5f), 4.0f);
            juce::Path dashed;
            const float dashes[] = { 3.0f, 3.0f };
            // createDashedStroke() gives the dashes as closed shapes, so the result is filled, not
            // stroked.
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
            g.setColour (juce::Colour (highlighted ? 0xff6a6e76 : 0xff4a4d54));
            g.fillPath (dashed);
        }

        g.setColour (slotState == 3 ? juce::Colour (0xffe0a060) : slotState == 1 ? textColour : labelColour);
        g.setFont (juce::Font (12.5f));
        g.drawText (getButtonText(), getLocalBounds().reduced (8, 0), juce::Justification::centredLeft, true);
    }

    //==============================================================================
    Inspector::InsertsSection::IconButton::IconButton (int s) : juce::Button ({}), shape (s)
    {
        setWantsKeyboardFocus (false);
        setMouseClickGrabsKeyboardFocus (false);
    }

    void Inspector::InsertsSection::IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        paintButtonBody (g, getLocalBounds().toFloat(), highlighted, down);

        const auto box = getLocalBounds().toFloat().withSizeKeepingCentre (12.0f, 12.0f);
        juce::Path symbol;
        if (shape == 0)
        {
            // JUCE measures arc angles clockwise from the top, in radians. These run from about 40
            // to 320 degrees and leave a gap of some 80 at the top, where the upright line goes.
            symbol.addCentredArc (box.getX() + 6.0f, box.getY() + 6.5f, 5.5f, 5.5f, 0.0f, 0.6911504f, 5.592035f, true);
            symbol.startNewSubPath (box.getCentreX(), box.getY() - 0.5f);
            symbol.lineTo (box.getCentreX(), box.getY() + 6.0f);
        }
        else
        {
            symbol.addRoundedRectangle (box, 2.0f);
            symbol.startNewSubPath (box.getX(), box.getY() + 3.5f);
            symbol.lineTo (box.getRight(), box.getY() + 3.5f);
        }
        g.setColour ((lit ? accentColour : labelColour).withMultipliedAlpha (isEnabled() ? 1.0f : 0.4f));
        g.strokePath (symbol, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    //==============================================================================
    Inspector::InsertsSection::InsertsSection (AppContext& c, Document& d)
        : Section ("Inserts"),
          bounceButton (c.commandManager, CommandIds::bounce, "Bounce"),
          context (c), document (d)
    {
        bypassAllButton.setTooltip (tr ("Bypass All Inserts (to compare with and without them)"));
        bypassAllButton.onClick = [this]
        {
            // The false makes the command run before this call returns, so refresh() already reads
            // the new state.
            context.commandManager.invokeDirectly (CommandIds::bypassAllInserts, false);
            refresh();
        };
        bounceButton.setTooltip (tr ("Bounce: render the inserts into the audio"));
        addAndMakeVisible (bypassAllButton);
        addAndMakeVisible (bounceButton);

        for (int i = 0; i < (int) rows.size(); ++i)
        {
            auto& row = rows[(size_t) i];
            // The callbacks capture the slot's index and look up the row or the chain's plug-in
            // when they run, so they act on whatever the slot holds by then.
            row.nameButton.onClick = [this, i]
            {
                context.host().browseInsert (i, rows[(size_t) i].nameButton.getScreenBounds());
            };
            row.nameButton.onRightClick = [this, i] { showMenu (i); };
            row.nameButton.onDrag = [this, i] (const juce::MouseEvent& e, bool finished) { dragSlot (i, e, finished); };

            row.bypassButton.setTooltip (tr ("Bypass: lit while the plug-in's on"));
            row.bypassButton.onClick = [this, i]
            {
                // The chain may be missing and the slot may have been emptied since the last
                // refresh, so both are checked before the bypass is switched.
                if (auto chain = getChain(); chain != nullptr && chain->getPlugin (i) != nullptr)
                    chain->setBypassed (i, ! chain->isBypassed (i));
                refresh();
            };
            row.windowButton.setTooltip (tr ("Show the plug-in's window"));
            row.windowButton.onClick = [this, i]
            {
                context.host().toggleInsertEditor (i);
                refresh();
            };
            addAndMakeVisible (row.nameButton);
            // These two start hidden. refresh() shows them once the slot has a plug-in, and treats
            // the change as a reason for a new layout.
            addChildComponent (row.bypassButton);
            addChildComponent (row.windowButton);
        }

        commandsWatch = std::make_unique<CommandStatusWatch> (context.commandManager, [this] { follow(); });
        refresh();
    }

    Inspector::InsertsSection::~InsertsSection() = default;

    std::shared_ptr<InsertChain> Inspector::InsertsSection::getChain() const
    {
        return InsertChain::of (document);
    }

    void Inspector::InsertsSection::follow()
    {
        // Told only of changes now: a collapsed or hidden section keeps up too, for when it shows.
        refresh();
    }

    void Inspector::InsertsSection::refresh()
    {
        // Holding the shared pointer for the whole function keeps the chain, which may be null,
        // alive while its plug-ins are read.
        const auto chain = getChain();
        int used = 0;
        bool layoutChanged = false;

        for (int i = 0; i < (int) rows.size(); ++i)
        {
            auto& row = rows[(size_t) i];
            auto* plugin = chain != nullptr ? chain->getPlugin (i) : nullptr;
            const auto missing = chain != nullptr && plugin == nullptr ? chain->getMissingName (i) : juce::String();

            juce::String text;
            int state = 0;
            if (plugin != nullptr)
            {
                text = plugin->getName();
                state = chain->isBypassed (i) ? 2 : 1;
            }
            else if (missing.isNotEmpty())
            {
                // A missing name is looked up only when there is a chain, so the chain can't be
                // null here.
                text = chain->isLeftOut (i) ? tr ("{0} (left out)", missing) : tr ("{0} (missing)", missing);
                state = 3;
            }
            else
            {
                text = tr ("Empty");
            }
            // Slots whose plug-in isn't loaded count as used too: two loaded and one missing make
            // "Inserts (3)".
            if (state != 0)
                ++used;

            auto& name = row.nameButton;
            // The state is compared along with the text, because bypassing a plug-in changes its
            // colour but not its name.
            if (name.getButtonText() != text || name.slotState != state)
            {
                name.setButtonText (text);
                name.slotState = state;
                name.setTooltip (state == 1 || state == 2 ? tr ("Click to choose another plug-in; right-click for its menu")
                                 : state == 3             ? tr ("Not installed on this computer. Click to choose another plug-in")
                                                          : tr ("Click to choose a plug-in"));
                name.repaint();
            }

            const bool hasPlugin = plugin != nullptr;
            // The bypass and window buttons are always shown and hidden together, so the
            // visibility of one stands for both.
            if (row.bypassButton.isVisible() != hasPlugin)
            {
                row.bypassButton.setVisible (hasPlugin);
                row.windowButton.setVisible (hasPlugin);
                layoutChanged = true;
            }

            // A slot has a plug-in only if there is a chain, so the chain needs no null check of
            // its own. Lit means the plug-in is on, the reverse of bypassed.
            const bool bypassLit = hasPlugin && ! chain->isBypassed (i);
            const bool windowLit = hasPlugin && context.host().isInsertEditorShown (i);
            for (auto [button, lit] : { std::pair { &row.bypassButton, bypassLit }, std::pair { &row.windowButton, windowLit } })
                if (button->lit != lit)
                {
                    button->lit = lit;
                    button->repaint();
                }
        }
        // The name button fills the space the two icon buttons leave, so its width changes when
        // they come or go. One layout after the loop serves all the rows.
        if (layoutChanged)
            resized();

        const auto newTitle = used > 0 ? tr ("Inserts ({0})", used) : tr ("Inserts");
        if (newTitle != title)
        {
            title = newTitle;
            repaint (0, 0, getWidth(), headerHeight);
        }

        bypassAllButton.setEnabled (used > 0);
        // Like the row buttons, this is lit while the inserts are on, and goes dark when all are
        // bypassed or no slot is used.
        const bool allLit = used > 0 && chain != nullptr && ! chain->isBypassAll();
        if (bypassAllButton.lit != allLit)
        {
            bypassAllButton.lit = allLit;
            bypassAllButton.repaint();
        }
        bounceButton.refresh();
    }

    void Inspector::InsertsSection::showMenu (int slot)
    {
        auto menu = context.host().createInsertMenu (slot);
        // The host may have no menu for this slot, and then nothing opens.
        if (! menu)
            return;
        menu->showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&rows[(size_t) slot].nameButton));
    }

    void Inspector::InsertsSection::dragSlot (int slot, const juce::MouseEvent& event, bool finished)
    {
        // The event's position is relative to the name button, so it is converted to the section's
        // coordinates, in which the rows' tops are compared.
        const auto y = event.getEventRelativeTo (this).y;
        int target = 0;
        // Searching from the bottom finds the lowest row that starts at or above the mouse. With
        // name tops at 40, 68 and 96, a y of 67 gives slot 1, since 68 - 2 is reached and 96 - 2
        // isn't. Above the second row the target stays 0, and below the last it is the last.
        for (int k = (int) rows.size() - 1; k >= 1; --k)
            if (rows[(size_t) k].nameButton.getY() - 2 <= y)
            {
                target = k;
                break;
            }

        // Both indices are set to -1 on release, which takes the outline away. This comes before
        // the move, so the refresh afterwards never shows an old drop mark.
        dropIndex = finished ? -1 : target;
        dragIndex = finished ? -1 : slot;
        repaint();

        // Releasing over the slot the drag began in changes nothing.
        if (finished && target != slot)
        {
            context.host().moveInsert (slot, target);
            refresh();
        }
    }

    //==============================================================================
    void Inspector::InsertsSection::paint (juce::Graphics& g)
    {
        Section::paint (g);
        // A collapsed section shows just its header unless it floats, so the slot numbers are left
        // out.
        if (collapsed && ! floating)
            return;
        g.setColour (labelColour);
        g.setFont (juce::Font (12.0f));
        for (int i = 0; i < (int) rows.size(); ++i)
            g.drawText (juce::String (i + 1), 10, rows[(size_t) i].nameButton.getY(), 12, 24, juce::Justification::centredRight, false);
    }

    void Inspector::InsertsSection::paintOverChildren (juce::Graphics& g)
    {
        Section::paintOverChildren (g);
        // There is no outline without a drag, nor over the slot being dragged, where a drop would
        // do nothing.
        if (dragIndex < 0 || dropIndex < 0 || dropIndex >= (int) rows.size() || dropIndex == dragIndex)
            return;
        g.setColour (accentColour);
        g.drawRoundedRectangle (rows[(size_t) dropIndex].nameButton.getBounds().toFloat().expanded (1.5f), 5.0f, 2.0f);
    }

    void Inspector::InsertsSection::resized()
    {
        auto header = getLocalBounds().removeFromTop (headerHeight);
        // The strip taken here isn't used for a button; it keeps the header's right end free.
        takeRight (header, 30);
        auto buttons = header.withTrimmedTop (2).withHeight (20);
        bypassAllButton.setBounds (takeRight (buttons, 22, 4));
        bounceButton.setBounds (takeRight (buttons, 22));

        auto area = getContentArea();
        for (auto& row : rows)
        {
            auto slot = takeRow (area, 28);
            // A button 24 high in a row of 28 has 2 above and below it. dragSlot() subtracts the
            // same 2 to get from the name's top to the row's top.
            slot = slot.withSizeKeepingCentre (slot.getWidth(), std::min (24, slot.getHeight()));
            // The space at the left is kept for the slot number, which paint() draws at the name
            // button's height.
            takeLeft (slot, 16);
            // Hidden buttons take no space, so an empty or missing slot's name runs to the row's
            // right end.
            if (row.bypassButton.isVisible())
            {
                row.windowButton.setBounds (takeRight (slot, 24, 4));
                row.bypassButton.setBounds (takeRight (slot, 24, 6));
            }
            row.nameButton.setBounds (slot);
        }
    }
}
