/*
 * Shows one knob, a text and a lamp inside the common editor frame. The knob follows its parameter
 * through its own attachment, so a settings change needs no work here. The lamp is driven by
 * refresh(), which turns the engine's activity flag into a countdown that paint() reads through
 * isLampLit().
 */
#include "controls/effects/ClickAndCrackleEditor.h"

#include "app/look/VarnLookAndFeel.h"

namespace varn
{
    ClickAndCrackleEditor::ClickAndCrackleEditor (ClickAndCracklePlugin& plugin)
        : BuiltInEditor (plugin), effect (plugin), amount (plugin, "amount", TRANS ("Amount"))
    {
        amount.setTooltip (TRANS ("How readily clicks and crackle are found: turn it up until they go, no further (too far, and it "
                                  "takes the edges off drums and consonants). 0% passes the audio untouched."));
        addAndMakeVisible (amount);

        explanation.setText (TRANS ("Removes clicks and crackle as it plays: clicks patched over with the audio just before them, "
                                    "crackle redrawn from the audio either side."),
                             juce::dontSendNotification);
        explanation.setFont (VarnLookAndFeel::font (12.5f));
        explanation.setColour (juce::Label::textColourId, VarnLookAndFeel::dim);
        explanation.setJustificationType (juce::Justification::topLeft);
        addAndMakeVisible (explanation);

        // This comes last because setSize() calls resized() at once, which places the children set
        // up above.
        setSize (470, 210);
    }

    void ClickAndCrackleEditor::refresh()
    {
        // The old state is read before the countdown changes, so that a repaint is asked for only
        // when the lamp goes on or off, not at every tick.
        const bool wasLit = isLampLit();
        // The exchange reads and clears the flag in one step, so a repair restarts the countdown
        // once. After that, six ticks without a repair take lampTicks from 6 to 0, and the sixth
        // repaints the lamp dark.
        if (effect.engine.activity.exchange (false))
        {
            lampTicks = 6;
            if (! wasLit)
                repaint (lampArea.expanded (2));
        }
        else
        {
            lampTicks = std::max (0, lampTicks - 1);
            if (wasLit && ! isLampLit())
                repaint (lampArea.expanded (2));
        }
    }

    void ClickAndCrackleEditor::paint (juce::Graphics& g)
    {
        BuiltInEditor::paint (g);
        const bool lit = isLampLit();
        const auto slot = lampArea.withWidth (std::min (lampArea.getWidth(), 14)).toFloat();
        g.setColour (lit ? juce::Colour (0xfff5a524) : VarnLookAndFeel::control);
        g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (slot.getCentre()));

        g.setColour (lit ? VarnLookAndFeel::text : VarnLookAndFeel::dim);
        g.setFont (VarnLookAndFeel::font (12.5f));
        g.drawText (TRANS ("Repairing"), lampArea.withTrimmedLeft (std::min (lampArea.getWidth(), 14 + 6)),
                    juce::Justification::centredLeft, true);
    }

    void ClickAndCrackleEditor::resized()
    {
        const auto content = layOutFrame();
        const int cx = content.getX(), cy = content.getY(), cw = content.getWidth(), ch = content.getHeight();

        const int slot = std::min (cw, 120);
        // In a slot narrower than 120 px the offset turns negative and the knob overhangs both
        // sides equally. With a content height of 156 it sits 13 px down.
        amount.setBounds (cx + (slot - 120) / 2, cy + (ch - 130) / 2, 120, 130);

        const int x = cx + slot + std::min (cw - slot, 16);
        lampArea = { x, cy, 120, std::min (ch, 22) };
        // The gap shrinks before the text's height could go negative. For content at 16, 42 of 392
        // x 156 the text gets x 152, y 72, 256 x 126.
        const int below = std::min (ch - lampArea.getHeight(), 8);
        const int top = cy + lampArea.getHeight() + below;
        explanation.setBounds (x, top, std::max (0, cx + cw - x), std::max (0, cy + ch - top));
    }
}
