/*
 * Draws a line of text in fixed-width digit cells, and a horizontal slider with a zero mark. The
 * clock's paint measures the text in one pass to find its total width, then draws it character by
 * character in a second pass from a centred start. Both passes must use the same widths, or the
 * text would drift off centre. The slider drawing works in layers, each covering the last: track,
 * level, the part above zero, the mark, then the thumb.
 */
#include "controls/ClockDisplay.h"

namespace varn
{
    void ClockDisplay::paint (juce::Graphics& g)
    {
        const auto bounds = getLocalBounds().toFloat();
        g.setColour (juce::Colour (0xff141517));
        g.fillRoundedRectangle (bounds, 4.0f);

        // The font follows the height up to maxFontHeight: 30 px gives 16.8, and with the default
        // cap of 24 it stops growing at about 43 px.
        const juce::Font font (std::min (0.56f * bounds.getHeight(), maxFontHeight), juce::Font::bold);
        float cell = 0;
        for (char digit = '0'; digit <= '9'; ++digit)
            cell = std::max (cell, font.getStringWidthFloat (juce::String::charToString (digit)));

        // Separators such as a colon keep their own width. Only digits share the cell, so a change
        // from 1 to 8 moves nothing.
        const auto widthOf = [&font, cell] (juce::juce_wchar c)
        {
            return juce::CharacterFunctions::isDigit (c) ? cell : font.getStringWidthFloat (juce::String::charToString (c));
        };
        float total = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            total += widthOf (*p);

        g.setFont (font);
        g.setColour (colour);
        auto x = bounds.getX() + bounds.getWidth() / 2.0f - total / 2.0f;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto w = widthOf (*p);
            g.drawText (juce::String::charToString (*p), juce::Rectangle<float> (x, bounds.getY(), w, bounds.getHeight()),
                        juce::Justification::centred, false);
            x += w;
        }
    }

    void ClockDisplay::mouseDoubleClick (const juce::MouseEvent&)
    {
        if (onDoubleClick)
            onDoubleClick();
    }

    //==============================================================================
    void MasterVolumeLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float,
                                             float, juce::Slider::SliderStyle, juce::Slider& slider)
    {
        const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
        const juce::Rectangle<float> track (fx, fy + (fh - 5.0f) / 2.0f, fw, 5.0f);
        g.setColour (juce::Colour (0xff3a3c42));
        g.fillRoundedRectangle (track, 2.5f);

        g.setColour (juce::Colour (0xff2fa84f).withMultipliedAlpha (slider.isEnabled() ? 1.0f : 0.5f));
        // A position left of the track would give a negative width, so it is raised to 0.
        g.fillRoundedRectangle (track.withWidth (std::max (pos - fx, 0.0f)), 2.5f);

        // The mark and the orange part need a range with 0 strictly inside it; a slider from 0
        // upwards gets neither.
        if (slider.getMaximum() > 0.0 && slider.getMinimum() < 0.0)
        {
            const auto zero = (float) slider.getPositionOfValue (0.0);
            if (pos > zero)
            {
                g.setColour (juce::Colour (0xffffb020));
                g.fillRect (track.withLeft (zero).withRight (pos));
            }
            g.setColour (juce::Colour (0xffd9dbdf).withAlpha (0.7f));
            g.fillRect (zero - 0.5f, fy + fh / 2.0f - 6.0f, 1.0f, 12.0f);
        }

        const auto down = slider.isMouseButtonDown();
        g.setColour (down ? juce::Colour (0xffd0d2d6) : juce::Colour (0xffa9acb2));
        // The thumb's radius is 6.5 px, just within the 7 that getSliderThumbRadius reserves at
        // the ends of the track.
        g.fillEllipse (juce::Rectangle<float> (13.0f, 13.0f).withCentre ({ pos, fy + fh / 2.0f }));
    }
}
