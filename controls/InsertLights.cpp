/*
 * Draws a strip of slot lights with three click areas around them and turns clicks into commands
 * or popup menus. tick() copies what it reads from the chain and the command manager into members,
 * and paint() and getTooltip() work from that copy. The bounds methods serve both drawing and hit
 * testing, so the two stay aligned. The watch calls tick() on its notifications; the constructor
 * calls it once for the first state.
 */
#include "controls/InsertLights.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "app/look/Icons.h"
#include "document/Localization.h"
#include "plugins/InsertChain.h"
#include "plugins/PluginNames.h"

namespace varn
{
    InsertLights::InsertLights (AppContext& c)
        : context (c),
          powerOn (Icons::get ("power", juce::Colour (0xff4f7cff))), powerOff (Icons::get ("power", juce::Colour (0xff6d7178))),
          bounceOn (Icons::get ("Bounce", juce::Colour (0xffc4c7cc))), bounceOff (Icons::get ("Bounce", juce::Colour (0xff5d6168)))
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // The lambda holds a bare this. The watch is the last member declared, so it is destroyed
        // first and stops listening before the members tick() uses are gone.
        commandsWatch = std::make_unique<CommandStatusWatch> (context.commandManager, [this] { tick(); });
        tick();
    }

    InsertLights::~InsertLights() = default;

    //==============================================================================
    juce::Rectangle<float> InsertLights::getLightBounds (int slot) const
    {
        const auto w = (float) getWidth(), h = (float) getHeight();
        // Eight lights of 10 at a pitch of 13 take 101. At a width of 159 the first starts at 16
        // and the last ends at 117, left of Bounce at 122. Half of any extra width goes to the
        // left: at 179 the first starts at 26.
        return { 16.0f + (w - 159.0f) / 2.0f + 13.0f * (float) slot, (h - 10.0f) / 2.0f, 10.0f, 10.0f };
    }

    juce::Rectangle<float> InsertLights::getSetsBounds() const
    {
        return { 5.0f, ((float) getHeight() - 8.0f) / 2.0f, 8.0f, 8.0f };
    }

    juce::Rectangle<float> InsertLights::getBounceBounds() const
    {
        return { (float) getWidth() - 37.0f, ((float) getHeight() - 12.0f) / 2.0f, 12.0f, 12.0f };
    }

    juce::Rectangle<float> InsertLights::getPowerBounds() const
    {
        // With the 3 added around each button for clicks, Bounce's area ends at w - 22 and this
        // one begins at w - 20, so they don't overlap.
        return { (float) getWidth() - 17.0f, ((float) getHeight() - 12.0f) / 2.0f, 12.0f, 12.0f };
    }

    int InsertLights::getSlotAt (float x) const
    {
        // An x outside the row still gives a slot. At a width of 159 the centres are 21, 34, 47
        // and so on: x = 30 gives slot 1 (4 away against 9) and x = 0 gives slot 0.
        int best = 0;
        auto bestDistance = std::numeric_limits<float>::max();
        for (int slot = 0; slot < CommandIds::numInsertSlots; ++slot)
            if (const auto distance = std::abs (getLightBounds (slot).getX() + 5.0f - x); distance < bestDistance)
            {
                best = slot;
                bestDistance = distance;
            }
        return best;
    }

    //==============================================================================
    void InsertLights::tick()
    {
        // May be null: the loop then doesn't run, every light reads empty and the bypass reads as
        // off.
        auto chain = context.getInsertsPtr();
        // Zero is LightState's empty, so slots the loop leaves alone need no write. Slots index
        // this array, so there may be at most eight.
        std::array<int, 8> newStates {};
        juce::StringArray entries;
        const auto chainBypassed = chain != nullptr && chain->isBypassAll();

        for (int slot = 0; chain != nullptr && slot < CommandIds::numInsertSlots; ++slot)
        {
            if (auto* plugin = chain->getPlugin (slot))
            {
                const auto slotBypassed = chain->isBypassed (slot);
                // The chain's bypass dims the light as well, but the tooltip marks a slot as
                // bypassed just for its own bypass.
                newStates[(size_t) slot] = slotBypassed || chainBypassed ? bypassed : active;
                entries.add (slotBypassed ? tr ("{0} {1} (bypassed)", slot + 1, PluginNames::of (*plugin))
                                          : tr ("{0} {1}", slot + 1, PluginNames::of (*plugin)));
            }
            else if (const auto name = chain->getMissingName (slot); name.isNotEmpty())
            {
                // No plug-in but a name left for the slot counts as missing; a slot with neither
                // stays empty and adds no tooltip entry.
                newStates[(size_t) slot] = missing;
                entries.add (tr ("{0} {1} (missing)", slot + 1, name));
            }
        }

        tickTooltip = entries.isEmpty() ? tr ("Inserts: none. Click one for its menu.")
                                        : tr ("Inserts: {0}. Click one for its menu.", entries.joinIntoString (", "));
        // Set on each call, outside the comparison below: swapping one active plug-in for another
        // changes the names but no light.
        setTooltip (tickTooltip);

        juce::ApplicationCommandInfo info (CommandIds::bounce);
        // The lookup fills info from the target it finds, so the disabled flag has to be read
        // after it, and just when a target exists.
        const auto bounce = context.commandManager.getTargetForCommand (CommandIds::bounce, info) != nullptr
                            && (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
        const auto anyEntries = ! entries.isEmpty();

        if (newStates != states || chainBypassed != allBypassed || anyEntries != hasEntries || bounce != bounceAvailable)
        {
            states = newStates;
            allBypassed = chainBypassed;
            hasEntries = anyEntries;
            bounceAvailable = bounce;
            repaint();
        }
    }

    juce::String InsertLights::getTooltip()
    {
        // The areas and their order match mouseDown(), so the text describes what a click at the
        // same place would do.
        const auto mouse = getMouseXYRelative().toFloat();
        if (getPowerBounds().expanded (3.0f).contains (mouse))
            return allBypassed ? tr ("Inserts off: click to hear them again (Bypass All Inserts)")
                               : tr ("Inserts on: click to hear without them (Bypass All Inserts)");
        if (getBounceBounds().expanded (3.0f).contains (mouse))
            return tr ("Bounce: render the inserts into the audio");
        if (getSetsBounds().expanded (4.0f).contains (mouse))
            return tr ("Insert sets: load or save a set of inserts, with their settings");
        return tickTooltip;
    }

    void InsertLights::mouseDown (const juce::MouseEvent& e)
    {
        const auto position = e.position;
        const auto h = (float) getHeight();
        const auto screen = getScreenPosition();
        if (getPowerBounds().expanded (3.0f).contains (position))
        {
            context.commandManager.invokeDirectly (CommandIds::bypassAllInserts, true);
            tick();
            return;
        }
        if (getBounceBounds().expanded (3.0f).contains (position))
        {
            if (bounceAvailable)
                context.commandManager.invokeDirectly (CommandIds::bounce, true);
            // Returns even when Bounce is unavailable, or the click would fall through to the
            // nearest slot's menu.
            return;
        }
        // The menus open asynchronously and can outlast this call, so the deletion check ties them
        // to this component's lifetime.
        const auto options = juce::PopupMenu::Options().withTargetComponent (this).withDeletionCheck (*this);
        // Has to be tested before the lights: grown by 4, the mark's area runs from x = 1 to 17,
        // over the edge of a first light that starts at 16.
        if (getSetsBounds().expanded (4.0f).contains (position))
        {
            if (auto sets = context.host().createInsertSetMenu())
                sets->showMenuAsync (options.withTargetScreenArea (
                    { screen.x + 5, screen.y + juce::roundToInt ((h - 8.0f) / 2.0f), 8, 8 }));
            return;
        }
        // Just x counts here, so a click between, above or below the lights still opens a slot's
        // menu.
        const auto slot = getSlotAt (position.x);
        if (auto menu = context.host().createInsertMenu (slot))
        {
            const auto light = getLightBounds (slot);
            // The screen area replaces the whole strip as the menu's target, so the menu opens at
            // the light clicked.
            menu->showMenuAsync (options.withTargetScreenArea (
                { screen.x + juce::roundToInt (light.getX()), screen.y + juce::roundToInt ((h - 10.0f) / 2.0f), 10, 10 }));
        }
    }

    void InsertLights::paint (juce::Graphics& g)
    {
        const auto w = (float) getWidth(), h = (float) getHeight();
        g.setColour (juce::Colour (0xff25262a));
        g.fillRoundedRectangle (0.0f, 4.0f, w, h - 8.0f, 4.0f);

        for (int slot = 0; slot < CommandIds::numInsertSlots; ++slot)
        {
            const auto light = getLightBounds (slot);
            // Half a pixel in from the light, so a stroke one pixel wide fills whole pixels and
            // stays inside the 10 by 10 square.
            const juce::Rectangle<float> outline (light.getX() + 0.5f, light.getY() + 0.5f, 9.0f, 9.0f);
            switch (states[(size_t) slot])
            {
                case active:
                    g.setColour (juce::Colour (0xff4f7cff));
                    g.fillRoundedRectangle (light, 2.0f);
                    break;
                case bypassed:
                    g.setColour (juce::Colour (0xff2f3a5c));
                    g.fillRoundedRectangle (light, 2.0f);
                    g.setColour (juce::Colour (0x884f7cff));
                    g.drawRoundedRectangle (outline, 2.0f, 1.0f);
                    break;
                case missing:
                    g.setColour (juce::Colour (0xffe0a060));
                    g.drawRoundedRectangle (outline, 2.0f, 1.5f);
                    break;
                default:
                    g.setColour (juce::Colour (0xff55585f));
                    g.drawRoundedRectangle (outline, 2.0f, 1.0f);
                    break;
            }
        }

        const auto c = (h - 8.0f) / 2.0f;
        juce::Path mark;
        // Spans x = 5 to 13 from the top edge c, the same square getSetsBounds() gives for clicks.
        mark.addTriangle (5.0f, c + 1.5f, 13.0f, c + 1.5f, 9.0f, c + 7.0f);
        g.setColour (juce::Colour (0xffc4c7cc));
        g.fillPath (mark);

        if (auto* bounce = bounceAvailable ? bounceOn.get() : bounceOff.get())
            bounce->drawWithin (g, getBounceBounds(), juce::RectanglePlacement::centred, 1.0f);
        // Faint when no slot holds a plug-in or a missing one; a click on it still works then.
        if (auto* power = allBypassed ? powerOff.get() : powerOn.get())
            power->drawWithin (g, getPowerBounds(), juce::RectanglePlacement::centred, hasEntries ? 1.0f : 0.35f);
    }
}
