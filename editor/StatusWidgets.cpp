/*
 * Measures and paints the widgets of a status strip and turns clicks on them into callbacks or a
 * new time unit. The button and the readout keep no layout: widths are measured again from the
 * current texts whenever they are needed. Measuring, painting and finding the clicked field
 * therefore have to agree on fonts, spacing and order of the texts, and a change to one needs the
 * same change in the others.
 */
#include "editor/StatusWidgets.h"

#include "app/AppContext.h"
#include "document/Localization.h"
#include "document/TimeFormat.h"

#include <cmath>

namespace varn
{
    namespace
    {
        // Rounds up, so that a text 40.2 wide gets 41 pixels and is not cut.
        int widthOf (const juce::Font& font, const juce::String& text)
        {
            return (int) std::ceil (font.getStringWidthFloat (text));
        }
    }

    void ClickLabel::mouseUp (const juce::MouseEvent& e)
    {
        // The release also arrives here when the mouse was dragged off the label, hence the bounds
        // test. Label's own mouseUp is not called, so a single click does not open its text
        // editor.
        if (onClick && getLocalBounds().contains (e.getPosition()))
            onClick();
    }

    //==============================================================================
    UnitsButton::UnitsButton (AppContext& c) : context (c)
    {
        setTooltip (tr ("Time units (also in Settings)"));
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setWantsKeyboardFocus (false);
        setMouseClickGrabsKeyboardFocus (false);
    }

    int UnitsButton::getIdealWidth() const
    {
        // The 24 covers what paint sets aside: 5 before the text and 14 for the triangle, with 5
        // to spare.
        return widthOf (juce::Font (13.0f), TimeFormat::getUnitName (context.timeUnit)) + 24;
    }

    juce::PopupMenu UnitsButton::buildMenu()
    {
        juce::PopupMenu menu;
        menu.addSectionHeader (tr ("Time Units"));
        // The actions capture the context and not the button, so a choice does not depend on the
        // button still being there. The menu is built anew for each press, which keeps the tick on
        // the current unit.
        for (auto unit : TimeFormat::getAllUnits())
            menu.addItem (TimeFormat::getUnitName (unit), true, unit == context.timeUnit,
                          [&c = context, unit] { c.setTimeUnit (unit); });
        return menu;
    }

    void UnitsButton::mouseDown (const juce::MouseEvent&)
    {
        buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
    }

    void UnitsButton::paint (juce::Graphics& g)
    {
        const auto bounds = getLocalBounds().toFloat();
        auto colour = juce::Colour (StatusLook::dim);
        if (isMouseOver())
        {
            g.setColour (juce::Colours::white.withAlpha (0.08f));
            g.fillRoundedRectangle (bounds, 3.0f);
            colour = juce::Colour (StatusLook::bright);
        }

        const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
        // The triangle's area has priority: at a width of 10 it takes all 10 and the text gets
        // none.
        const auto a = std::min (w, 14.0f);
        g.setColour (colour);
        g.setFont (juce::Font (13.0f));
        g.drawText (TimeFormat::getUnitName (context.timeUnit), juce::Rectangle<float> (x + 5.0f, y, std::max (0.0f, w - a - 5.0f), h),
                    juce::Justification::centredLeft, false);

        // At a width of 60 the centre is 60 - 14 + 7 - 2 = 51, so the triangle spans 48 to 54.
        const auto cx = x + w - a + a * 0.5f - 2.0f;
        const auto cy = y + h * 0.5f + 0.5f;
        juce::Path triangle;
        triangle.addTriangle (cx - 3.0f, cy - 1.5f, cx + 3.0f, cy - 1.5f, cx, cy + 2.0f);
        g.fillPath (triangle);
    }

    //==============================================================================
    int SelectionReadout::getIdealWidth() const
    {
        // The same pieces and spaces as in paint; hitTest relies on this width to know where the
        // text ends.
        auto text = title + "  " + value;
        if (rangeText.isNotEmpty())
            text << "    " << rangeText;
        return widthOf (StatusLook::font(), text) + 4;
    }

    // Without a range the readout has only a position, which opens the start field. Otherwise the
    // borders lie in the gaps: half of the four spaces before the range count as length, and half
    // of the separator as start. If title and value take 100, two spaces 8, the text up to the end
    // of startText 180 and the separator 12, then x below 108 is length, below 186 start, and the
    // rest end. This needs rangeText to begin with startText and " - ".
    int SelectionReadout::fieldAt (int x) const
    {
        if (rangeText.isEmpty())
            return 0;
        const auto font = StatusLook::font();
        if (x < widthOf (font, title + "  " + value) + widthOf (font, "  "))
            return 2;
        if ((double) x < widthOf (font, title + "  " + value + "    " + startText) + widthOf (font, " - ") * 0.5)
            return 0;
        return 1;
    }

    bool SelectionReadout::hitTest (int x, int y)
    {
        // The base class still decides within the text, so its mouse click settings keep working.
        return x < getIdealWidth() && juce::Component::hitTest (x, y);
    }

    void SelectionReadout::mouseDoubleClick (const juce::MouseEvent& e)
    {
        if (onDoubleClick)
            onDoubleClick (fieldAt (e.x));
    }

    void SelectionReadout::paint (juce::Graphics& g)
    {
        juce::AttributedString text;
        // Wrapping would move text to a second line, where fieldAt, which looks at x alone, could
        // not find it.
        text.setWordWrap (juce::AttributedString::none);
        text.setJustification (juce::Justification::centredLeft);
        const auto font = StatusLook::font();
        text.append (title + "  ", font, juce::Colour (StatusLook::dim));
        text.append (value, font, juce::Colour (StatusLook::bright));
        if (rangeText.isNotEmpty())
            text.append ("    " + rangeText, font, juce::Colour (StatusLook::dim));
        text.draw (g, getLocalBounds().toFloat());
    }
}
