/*
 * Checks that a text field's caret blinks only while its field has the keyboard focus. Two fields
 * share one real window, because focus needs one, and the focus is moved from the first to the
 * second. The carets are reached by searching the children of the editors, and their state is read
 * after the message loop has delivered the focus change.
 */
#include "app/look/BlinkingCaret.h"

#include "DisplaySupport.h"
#include "InstalledLook.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // Depth-first search that returns the first caret at or below the component, or null if
        // there is none.
        BlinkingCaret* caretOf (juce::Component& component)
        {
            if (auto* caret = dynamic_cast<BlinkingCaret*> (&component))
                return caret;
            for (auto* child : component.getChildren())
                if (auto* caret = caretOf (*child))
                    return caret;
            return nullptr;
        }
    }

    // Every editable field on screen kept a blink timer running, focused or not: a form of a
    // few fields woke the program dozens of times a second with nothing typed.
    TEST (BlinkingCaret, BlinksOnlyInTheFieldThatHasTheFocus)
    {
        test::prepareDisplay();
        test::InstalledLook installed;

        // Declared before the fields, so they are destroyed first and leave their parent while it
        // still exists.
        juce::Component window;
        juce::TextEditor first, second;
        window.addAndMakeVisible (first);
        window.addAndMakeVisible (second);
        first.setBounds (10, 10, 200, 24);
        second.setBounds (10, 44, 200, 24);
        first.setText ("some text");
        second.setText ("more text");
        window.setBounds (100, 100, 220, 80);
        window.addToDesktop (0);
        window.setVisible (true);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return window.isShowing(); }, 5000));

        auto* firstCaret = caretOf (first);
        auto* secondCaret = caretOf (second);
        ASSERT_NE (firstCaret, nullptr);
        ASSERT_NE (secondCaret, nullptr);
        EXPECT_FALSE (firstCaret->isBlinking());
        EXPECT_FALSE (secondCaret->isBlinking());

        // The window itself has to be active before a field inside it can take the focus.
        window.toFront (true);
        first.grabKeyboardFocus();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return first.hasKeyboardFocus (false); }, 5000));
        EXPECT_TRUE (firstCaret->isBlinking());
        EXPECT_FALSE (secondCaret->isBlinking());
        // The blink goes on: shown and hidden in turn while focused.
        const bool shown = firstCaret->isVisible();
        EXPECT_TRUE (test::runMessagesUntil ([&] { return firstCaret->isVisible() != shown; }, 3000));

        second.grabKeyboardFocus();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return second.hasKeyboardFocus (false); }, 5000));
        EXPECT_FALSE (firstCaret->isBlinking());
        // Losing the focus also hides the caret, so it can't be left standing in the shown half of
        // a blink.
        EXPECT_FALSE (firstCaret->isVisible());
        EXPECT_TRUE (secondCaret->isBlinking());

        window.removeFromDesktop();
    }
}
