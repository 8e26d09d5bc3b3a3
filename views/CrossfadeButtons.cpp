/*
 * Implements two small buttons of the track headers, one linking a pair of tracks for crossfades,
 * the other choosing the crossfades' shape. Neither keeps the setting itself: they read the
 * document's state when painting or acting, and write changes back through the document's setters.
 * The link button must be given its pair through setTracks() before its state means anything. Both
 * share the same pill-shaped outline.
 */
#include "views/TrackHeaders.h"

#include "app/look/Colours.h"
#include "app/look/Icons.h"
#include "app/look/VarnLookAndFeel.h"
#include "document/Localization.h"

namespace varn
{
    namespace
    {
        // Leaves a one-pixel margin so the outline isn't cut off at the component's edge; a tiny
        // component gives an empty size, not a negative one.
        juce::Rectangle<float> innerOf (const juce::Component& c)
        {
            return { 1.0f, 1.0f, (float) std::max (c.getWidth() - 2, 0), (float) std::max (c.getHeight() - 2, 0) };
        }
    }

    //==============================================================================
    TrackHeaders::LinkButton::LinkButton (Document& d, std::function<void()>& moveTool) : document (d), onMoveTool (moveTool)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    bool TrackHeaders::LinkButton::isLinked() const
    {
        const auto linkState = document.getState();
        const auto& link = linkState->crossfadeLink;
        // The order of the pair doesn't matter: a link stored as (2, 3) also counts for a button
        // between 3 and 2.
        return link.has_value() && (*link == std::pair (trackA, trackB) || *link == std::pair (trackB, trackA));
    }

    void TrackHeaders::LinkButton::setTracks (int a, int b, const juce::String& nameA, const juce::String& nameB)
    {
        trackA = a;
        trackB = b;
        // The tooltip is settled here, while paint() asks isLinked() each time, so after a change
        // of the link it takes another call for the wording to follow.
        setTooltip (isLinked() ? tr ("Unlink {0} and {1}: their crossfades stay, to edit", nameA, nameB)
                               : tr ("Link {0} and {1} for crossfades: where their blocks overlap, one fades into the other",
                                     nameA, nameB));
        repaint();
    }

    void TrackHeaders::LinkButton::click()
    {
        // Unlinking changes the link alone; the automation shown and the current tool stay as they
        // are.
        if (isLinked())
        {
            document.setCrossfadeLink (std::nullopt);
            return;
        }
        // The state has room for one linked pair, not a list of them. Showing the volume
        // automation on both tracks then brings the curves of the crossfades into view.
        document.setCrossfadeLink (std::pair (trackA, trackB));
        document.setShownAutomation (trackA, volumeParam);
        document.setShownAutomation (trackB, volumeParam);
        if (onMoveTool)
            onMoveTool();
    }

    void TrackHeaders::LinkButton::mouseUp (const juce::MouseEvent& e)
    {
        // Acts on release, and only for a real click: a drag, or letting go outside the button,
        // does nothing.
        if (e.mouseWasClicked() && getLocalBounds().contains (e.getPosition()))
            click();
    }

    void TrackHeaders::LinkButton::paint (juce::Graphics& g)
    {
        const auto linked = isLinked();
        const auto over = isMouseOver();
        const auto inner = innerOf (*this);
        // Half the height as corner radius makes the ends round.
        const auto radius = inner.getHeight() / 2.0f;

        g.setColour (linked ? VarnLookAndFeel::accent : Colours::ruler);
        g.fillRoundedRectangle (inner, radius);
        g.setColour (linked ? VarnLookAndFeel::accent.brighter (0.3f) : Colours::laneDivider.brighter (over ? 0.8f : 0.4f));
        g.drawRoundedRectangle (inner, radius, 1.0f);

        // Hovering brightens the icon only while unlinked; a linked button is white on the accent
        // colour already.
        const auto colour = linked ? juce::Colours::white : Colours::rulerText.withAlpha (over ? 1.0f : 0.7f);
        const auto square = juce::Rectangle<float> (12.0f, 12.0f).withCentre (inner.getCentre());
        if (auto icon = Icons::get ("link", colour))
            icon->drawWithin (g, square, juce::RectanglePlacement::centred, 1.0f);
    }

    //==============================================================================
    TrackHeaders::ShapeButton::ShapeButton (Document& d) : document (d)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setTooltip (tr ("The crossfades' shape: equal power (the level holds across them) or linear"));
    }

    juce::String TrackHeaders::ShapeButton::getText() const
    {
        // Read from the document on each call, so the text follows a change made elsewhere at the
        // next paint.
        return (document.getState()->linearCrossfades ? tr ("Linear") : tr ("Equal Power")) + juce::String::fromUTF8 (" \xe2\x96\xbe");
    }

    juce::PopupMenu TrackHeaders::ShapeButton::makeMenu()
    {
        const auto linear = document.getState()->linearCrossfades;
        // The menu is shown asynchronously and can outlive the button. The safe pointer turns null
        // when the button is deleted, and the action then does nothing instead of reaching the
        // document through a dead object.
        const juce::Component::SafePointer<ShapeButton> self (this);
        // Returns the action for one menu item with its value bound in, so both items share the
        // same check.
        auto choose = [self] (bool value)
        {
            return [self, value]
            {
                if (self != nullptr)
                    self->document.setLinearCrossfades (value);
            };
        };
        juce::PopupMenu menu;
        menu.addItem (juce::PopupMenu::Item (tr ("Equal Power")).setTicked (! linear).setAction (choose (false)));
        menu.addItem (juce::PopupMenu::Item (tr ("Linear")).setTicked (linear).setAction (choose (true)));
        return menu;
    }

    void TrackHeaders::ShapeButton::mouseDown (const juce::MouseEvent&)
    {
        // Returns at once; the choice arrives later through the item's action. Unlike the link
        // button, this one reacts to the press.
        makeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
    }

    void TrackHeaders::ShapeButton::paint (juce::Graphics& g)
    {
        const auto inner = innerOf (*this);
        const auto radius = inner.getHeight() / 2.0f;
        g.setColour (Colours::ruler);
        g.fillRoundedRectangle (inner, radius);
        g.setColour (VarnLookAndFeel::accent.withAlpha (isMouseOver() ? 1.0f : 0.7f));
        g.drawRoundedRectangle (inner, radius, 1.0f);
        g.setColour (Colours::rulerText);
        g.setFont (juce::Font (10.5f));
        g.drawText (getText(), inner, juce::Justification::centred, false);
    }
}
