#include "app/look/BlinkingCaret.h"

namespace varn
{
    namespace
    {
        constexpr int blinkMs = 380;
    }

    BlinkingCaret::BlinkingCaret (juce::Component* keyFocusOwner)
        : juce::CaretComponent (keyFocusOwner), owner (keyFocusOwner)
    {
    }

    bool BlinkingCaret::ownerHasFocus() const
    {
        return owner == nullptr || owner->hasKeyboardFocus (false);
    }

    bool BlinkingCaret::shouldBeShown() const
    {
        return ownerHasFocus() && (owner == nullptr || ! owner->isCurrentlyBlockedByAnotherModalComponent());
    }

    void BlinkingCaret::setCaretPosition (const juce::Rectangle<int>& characterArea)
    {
        // The base class would start its own timer here, focused or not.
        setBounds (characterArea.withWidth (2));
        setVisible (shouldBeShown());
        if (ownerHasFocus())
            blink.startTimer (blinkMs);
        else
            blink.stopTimer();
    }

    void BlinkingCaret::toggle()
    {
        if (! ownerHasFocus())
        {
            blink.stopTimer();
            setVisible (false);
            return;
        }
        setVisible (shouldBeShown() && ! isVisible());
    }
}
