#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    /** A text caret that blinks only while its editor has the keyboard focus. The class
        library's caret keeps a 380 ms timer running for every editable field on screen, focused
        or not, which woke the program a few dozen times a second with nothing typed. Moving the
        caret (as focus gained and lost both do) shows it and starts or ends the blinking.
        Message thread only. */
    class BlinkingCaret final : public juce::CaretComponent
    {
    public:
        explicit BlinkingCaret (juce::Component* keyFocusOwner);

        void setCaretPosition (const juce::Rectangle<int>& characterArea) override;

        /** Whether the blinking runs (for tests). */
        bool isBlinking() const { return blink.isTimerRunning(); }

    private:
        bool ownerHasFocus() const;
        bool shouldBeShown() const;
        void toggle();

        struct Blink final : juce::Timer
        {
            explicit Blink (BlinkingCaret& c) : caret (c) {}
            void timerCallback() override { caret.toggle(); }
            BlinkingCaret& caret;
        };

        juce::Component* owner;
        Blink blink { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlinkingCaret)
    };
}
