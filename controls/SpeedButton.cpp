/*
 * Draws the transport's speed and pitch as a two-line button and offers a menu that changes them.
 * The transport holds the real values; the button keeps a copy of what it last painted, so
 * refresh() can compare the two and repaint when they differ. A click either resets both values or
 * opens the menu, whose items write back to the transport, passing speed and pitch together. The
 * button doesn't listen to the transport, so changes made elsewhere show once refresh() is called.
 */
#include "controls/SpeedButton.h"

#include "controls/OptionClick.h"

#include "audio/Transport.h"
#include "document/ApproximateEquality.h"
#include "document/Localization.h"

namespace varn
{
    namespace
    {
        // Goes through CharPointer_UTF8 because juce::String's plain char constructor expects
        // ASCII.
        const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
        const double menuSpeeds[] { 0.5, 0.6, 0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 1.0, 1.1, 1.25, 1.5 };

        bool isNormal (double speed, double pitch)
        {
            return approximatelyEqual (speed, 1.0) && approximatelyEqual (pitch, 0.0);
        }

        // Callers add the digits from std::abs, so a negative number doesn't pick up a hyphen as
        // well.
        juce::String signOf (int n)
        {
            return n > 0 ? juce::String ("+") : n < 0 ? minus : juce::String();
        }
    }

    SpeedButton::SpeedButton (Transport& t) : juce::Button ("Speed"), transport (t)
    {
        setWantsKeyboardFocus (false);
        setTriggeredOnMouseDown (true);
        setTooltip (tr ("Speed and pitch: slower or faster, or up or down, to learn a part (Shift-click for normal)"));
    }

    // Rounded, not cut off, since a product such as 0.57 * 100 can land just below the whole
    // number.
    juce::String SpeedButton::speedText (double speed)
    {
        return juce::String (juce::roundToInt (speed * 100.0)) + "%";
    }

    juce::String SpeedButton::pitchText (double semitones)
    {
        const auto n = juce::roundToInt (semitones);
        if (n == 0)
            return tr ("Pitch 0");
        return tr ("Pitch {0} ({1})", signOf (n) + juce::String (std::abs (n)), intervalName (n));
    }

    // Indexed by the size of the shift, so up and down share a name; the bound of 12 matches the
    // last of the 13 names.
    juce::String SpeedButton::intervalName (int semitones)
    {
        static const char* const names[] { "", "m2", "M2", "m3", "M3", "P4", "TT", "P5", "m6", "M6", "m7", "M7", "P8" };
        const auto n = std::abs (semitones);
        return n <= 12 ? juce::String (names[n]) : tr ("{0} st", n);
    }

    bool SpeedButton::showsCurrentValues() const
    {
        return approximatelyEqual (transport.getSpeed(), shownSpeed) && approximatelyEqual (transport.getPitch(), shownPitch);
    }

    void SpeedButton::refresh()
    {
        if (! showsCurrentValues())
            repaint();
    }

    void SpeedButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        // Stored before drawing, and drawn from, so showsCurrentValues() later compares with what
        // is on screen.
        shownSpeed = transport.getSpeed();
        shownPitch = transport.getPitch();
        const auto normal = isNormal (shownSpeed, shownPitch);

        const auto inner = getLocalBounds().toFloat().reduced (1.0f);
        if (highlighted || down)
        {
            g.setColour (juce::Colours::white.withAlpha (down ? 0.16f : 0.09f));
            g.fillRoundedRectangle (inner, 4.0f);
        }

        // Splits the height 58 to 42 between the two lines, clamped at 0 for a tiny button. At 32
        // pixels high, inner is 30 and h is 28, so the speed gets 16.24 and the line below it
        // 11.76.
        const auto h = std::max (inner.getHeight() - 2.0f, 0.0f);
        const auto textWidth = std::max (inner.getWidth() - 4.0f, 0.0f);
        g.setFont (juce::Font (15.0f, juce::Font::bold));
        g.setColour (normal ? juce::Colour (0xffd9dbdf) : juce::Colour (0xff4a9eff));
        g.drawText (speedText (shownSpeed), juce::Rectangle<float> (inner.getX() + 2.0f, inner.getY() + 1.0f, textWidth, 0.58f * h),
                    juce::Justification::centredBottom, false);

        const auto pitchShown = ! approximatelyEqual (shownPitch, 0.0);
        g.setFont (juce::Font (10.5f));
        g.setColour (pitchShown ? juce::Colour (0xff4a9eff) : juce::Colour (0xff8b8f96));
        const auto bottom = juce::Rectangle<float> (inner.getX() + 2.0f, inner.getY() + 1.0f + 0.58f * h, textWidth, h - 0.58f * h);
        g.drawFittedText (pitchShown ? pitchText (shownPitch) : tr ("Speed"), bottom.toNearestInt(),
                          juce::Justification::centredTop, 1, 0.8f);
    }

    juce::PopupMenu SpeedButton::buildMenu()
    {
        const auto speed = transport.getSpeed();
        const auto pitch = transport.getPitch();
        // The menu runs asynchronously, so the callbacks hold a SafePointer and test it in case
        // the button is gone by then.
        juce::Component::SafePointer<SpeedButton> self (this);

        juce::PopupMenu menu;
        menu.addSectionHeader (tr ("Speed"));
        for (auto s : menuSpeeds)
            menu.addItem (speedText (s), true, approximatelyEqual (s, speed), [self, s]
            {
                if (self == nullptr)
                    return;
                // The pitch is read when the choice is made, not when the menu was built, so a
                // change in between isn't undone.
                self->transport.setSpeed (s, self->transport.getPitch());
                self->repaint();
                if (self->onUsed)
                    self->onUsed ("speed: " + speedText (s));
            });
        menu.addSeparator();

        juce::PopupMenu pitches;
        const auto current = juce::roundToInt (pitch);
        // Counts down so that upward shifts stand at the top.
        for (int n = 12; n >= -12; --n)
        {
            const auto text = n == 0 ? juce::String ("0")
                                     : signOf (n) + trCount (std::abs (n), "{0} semitone", "{0} semitones") + "  (" + intervalName (n) + ")";
            pitches.addItem (text, true, n == current, [self, n]
            {
                if (self == nullptr)
                    return;
                self->transport.setSpeed (self->transport.getSpeed(), n);
                self->repaint();
                if (self->onUsed)
                    self->onUsed ("pitch: " + juce::String (n));
            });
        }
        menu.addSubMenu (pitchText (pitch), pitches, true);
        menu.addSeparator();
        menu.addItem (tr ("Normal Speed and Pitch"), ! isNormal (speed, pitch), false, [self]
        {
            if (self == nullptr)
                return;
            self->transport.setSpeed (1.0, 0.0);
            self->repaint();
        });
        return menu;
    }

    void SpeedButton::clicked()
    {
        if (isOptionClick (juce::ModifierKeys::currentModifiers))
        {
            transport.setSpeed (1.0, 0.0);
            repaint();
            return;
        }
        // The deletion check dismisses the open menu if the button is deleted.
        buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withDeletionCheck (*this));
    }
}
