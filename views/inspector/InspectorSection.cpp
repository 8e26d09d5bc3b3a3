/*
 * Draws and drives the title bar that the inspector's sections share, and holds the helpers they
 * use for rows, labels and fields. A press on the bar becomes either a click, which flips the
 * collapsed flag and calls onToggle, or a drag, which reports through onHeaderDrag and ends in
 * onHeaderDrop; the section never moves or resizes itself. The pressed and dragging flags carry
 * the gesture from one mouse method to the next, and dragging also changes how the section is
 * painted.
 */
#include "views/inspector/InspectorSection.h"

#include "document/Localization.h"

namespace varn
{
    // The key doubles as the text to translate: the title is shown, while the key stays
    // untranslated for looking the section up.
    Inspector::Section::Section (const juce::String& k) : title (tr (k)), key (k)
    {
        // A click on the section itself leaves the keyboard where it was.
        setMouseClickGrabsKeyboardFocus (false);
    }

    juce::Rectangle<int> Inspector::Section::getContentArea() const
    {
        // A section 200 wide and 100 high gives an area of 180 by 64 at (10, 30); one only 24 high
        // gives an empty area.
        auto area = getLocalBounds();
        area.removeFromTop (std::min (headerHeight, area.getHeight()));
        area.removeFromLeft (std::min (10, area.getWidth()));
        area.removeFromRight (std::min (10, area.getWidth()));
        area.removeFromTop (std::min (6, area.getHeight()));
        area.removeFromBottom (std::min (6, area.getHeight()));
        return area;
    }

    juce::Rectangle<int> Inspector::Section::takeRow (juce::Rectangle<int>& area, int height, int gapAfter)
    {
        auto row = area.removeFromTop (std::clamp (height, 0, area.getHeight()));
        // The gap is clamped against what the row left over. With 30 left, a row of 24 and a gap
        // of 8 give a full row and a gap of 6, and the next row comes out empty.
        area.removeFromTop (std::clamp (gapAfter, 0, area.getHeight()));
        return row;
    }

    juce::Rectangle<int> Inspector::Section::takeLeft (juce::Rectangle<int>& row, int width, int gapAfter)
    {
        auto left = row.removeFromLeft (std::clamp (width, 0, row.getWidth()));
        row.removeFromLeft (std::clamp (gapAfter, 0, row.getWidth()));
        return left;
    }

    juce::Rectangle<int> Inspector::Section::takeRight (juce::Rectangle<int>& row, int width, int gapAfter)
    {
        auto right = row.removeFromRight (std::clamp (width, 0, row.getWidth()));
        row.removeFromRight (std::clamp (gapAfter, 0, row.getWidth()));
        return right;
    }

    //==============================================================================
    void Inspector::Section::setHover (bool newHover)
    {
        // Moves arrive in quick succession, so the cursor and the bar are only touched when the
        // state flips.
        if (hover == newHover)
            return;
        hover = newHover;
        setMouseCursor (hover ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        repaint (0, 0, getWidth(), headerHeight);
    }

    void Inspector::Section::mouseMove (const juce::MouseEvent& e)
    {
        setHover (e.y < headerHeight);
    }

    void Inspector::Section::mouseExit (const juce::MouseEvent&)
    {
        setHover (false);
    }

    void Inspector::Section::mouseDown (const juce::MouseEvent& e)
    {
        // A press below the bar leaves this false, so mouseDrag and mouseUp ignore the rest of the
        // gesture.
        pressed = e.y < headerHeight;
        dragging = false;
    }

    void Inspector::Section::mouseDrag (const juce::MouseEvent& e)
    {
        if (! pressed)
            return;
        if (! dragging)
        {
            // Under 4 pixels the gesture can still end as a click. Past that, dragging stays set
            // until the release, so a pointer brought back to its start still drops rather than
            // toggles.
            if (e.getDistanceFromDragStart() < 4)
                return;
            dragging = true;
            repaint();
        }
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        if (onHeaderDrag)
            onHeaderDrag (*this, e);
    }

    void Inspector::Section::mouseUp (const juce::MouseEvent& e)
    {
        if (dragging)
        {
            // The flags are cleared before the callback, so the handler finds the section at rest.
            // The return below keeps a drag from also toggling the section.
            dragging = false;
            pressed = false;
            setMouseCursor (hover ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
            repaint();
            if (onHeaderDrop)
                onHeaderDrop (*this, e);
            return;
        }

        const bool wasPressed = pressed;
        pressed = false;
        if (! wasPressed || floating)
            return;

        collapsed = ! collapsed;
        // This also holds when a child has the focus; otherwise a text field inside the collapsed
        // section would keep taking the keys.
        if (collapsed && hasKeyboardFocus (true))
            giveAwayKeyboardFocus();
        repaint();
        if (onToggle)
            onToggle();
    }

    //==============================================================================
    void Inspector::Section::paint (juce::Graphics& g)
    {
        const auto w = (float) getWidth();
        const auto h = (float) std::min (getHeight(), headerHeight);

        g.setColour (headerColour);
        g.fillRect (0.0f, 0.0f, w, h);

        const auto a = std::min (w, floating ? 10.0f : 24.0f);
        if (! floating)
        {
            const auto left = (a - 8.0f) / 2.0f;
            const auto top = (h - 8.0f) / 2.0f;
            juce::Path chevron;
            if (collapsed)
            {
                chevron.startNewSubPath (left + 2.0f, top);
                chevron.lineTo (left + 6.0f, top + 4.0f);
                chevron.lineTo (left + 2.0f, top + 8.0f);
            }
            else
            {
                chevron.startNewSubPath (left, top + 2.0f);
                chevron.lineTo (left + 4.0f, top + 6.0f);
                chevron.lineTo (left + 8.0f, top + 2.0f);
            }
            g.setColour (labelColour);
            g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        // Docked and 200 wide, the grip zone takes the last 28 pixels, its bars start at x 180 and
        // y 7.5, and the title gets 200 - 24 - 28 = 148 pixels.
        const auto grip = std::min (w - a, 28.0f);
        const auto gx = w - grip + (grip - 12.0f) / 2.0f;
        const auto gy = (h - 9.0f) / 2.0f;
        g.setColour (dragging ? accentColour : labelColour.withAlpha (hover ? 0.9f : 0.45f));
        for (int bar = 0; bar < 3; ++bar)
            g.fillRoundedRectangle (gx, gy + 3.5f * (float) bar, 12.0f, 1.5f, 0.75f);

        g.setColour (textColour);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (title, juce::Rectangle<float> (a, 0.0f, std::max (0.0f, w - a - grip), h),
                    juce::Justification::centredLeft, true);
    }

    void Inspector::Section::paintOverChildren (juce::Graphics& g)
    {
        if (! dragging)
            return;
        // Painted over the children so that the tint covers the controls too; it is accentColour
        // at an alpha of 32 out of 255.
        g.fillAll (juce::Colour (0x204f7cff));
        g.setColour (accentColour);
        g.drawRect (getLocalBounds(), 2);
    }

    //==============================================================================
    void Inspector::styleLabel (juce::Label& label, bool value)
    {
        label.setFont (juce::Font (12.0f));
        label.setColour (juce::Label::textColourId, value ? textColour : labelColour);
        label.setJustificationType (value ? juce::Justification::centredLeft : juce::Justification::centredRight);
        label.setMinimumHorizontalScale (0.8f);
    }

    void Inspector::styleEditor (juce::TextEditor& editor)
    {
        editor.setFont (juce::Font (12.5f));
        editor.setIndents (6, 4);
        editor.setSelectAllWhenFocused (true);
    }

    //==============================================================================
    void Inspector::RefreshButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        const auto r = getLocalBounds().toFloat().reduced (1.0f);
        const bool enabled = isEnabled();
        if (enabled && (highlighted || down))
        {
            g.setColour (juce::Colours::white.withAlpha (down ? 0.16f : 0.09f));
            g.fillRoundedRectangle (r, 4.0f);
        }

        const auto c = r.getCentre();
        const auto radius = 0.3f * std::min (r.getWidth(), r.getHeight());
        // The head and stroke are sized for a radius of 5.4, which a 20-pixel button gives (0.3 *
        // 18); u scales them for other sizes.
        const auto u = radius / 5.4f;

        juce::Path arc;
        // Angles run clockwise from the top, here from 45 to 342 degrees, which leaves a gap of 63
        // degrees at the arrow head.
        arc.addCentredArc (c.x, c.y, radius, radius, 0.0f, 0.7853982f, 5.969026f, true);

        // The point on the circle at 342 degrees, where the arc ends; moving that end means
        // changing these two factors as well.
        const juce::Point<float> b (c.x - 0.30901694f * radius, c.y - 0.95105654f * radius);
        juce::Path head;
        head.addTriangle (b.x - 3.2f * u, b.y - 2.0f * u, b.x + 2.6f * u, b.y - 3.0f * u, b.x + 0.6f * u, b.y + 2.8f * u);

        const auto rotation = juce::AffineTransform::rotation (angle, c.x, c.y);
        arc.applyTransform (rotation);
        head.applyTransform (rotation);

        g.setColour (! enabled ? juce::Colour (0xff5d6168) : highlighted ? juce::Colours::white : juce::Colour (0xffc4c7cc));
        g.strokePath (arc, juce::PathStrokeType (std::clamp (1.6f * u, 1.2f, 1.6f), juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
        g.fillPath (head);
    }
}
