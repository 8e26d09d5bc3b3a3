/*
 * Moves the real pointer with xdotool over a window on the desktop and looks at which
 * pointer-polling timers are running. A text field sets the polling off first, so that its
 * stopping can be put down to the PointerWatch made afterwards. The pointer then goes from a far
 * corner onto the content and back, and each stage runs the message loop until its condition holds
 * or a time limit passes.
 */
#include "ui/shell/PointerWatch.h"

#include "DisplaySupport.h"
#include "RunningTimers.h"
#include "XdoTool.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        // JUCE finds a tip by casting the component beneath the pointer to TooltipClient, so the
        // content has to be both.
        struct Tipped final : juce::Component, juce::SettableTooltipClient
        {
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
        };

        juce::StringArray pointerPolls()
        {
            return test::getRunningTimers ({ "juce::Desktop", "juce::TooltipWindow" }, 999);
        }
    }

    // The tip still shows when the pointer rests on a control; with the pointer still, nothing
    // keeps asking the window system where it is.
    TEST (ShellPointerWatch, ATipShowsOverAWindowAndThePointerPollsStopOnceThePointerRests)
    {
        test::prepareDisplay();
        ASSERT_TRUE (test::xdotool ({ "mousemove", "5", "5" }));
        Tipped content;
        content.setTooltip ("Play from here");
        content.setSize (300, 200);
        juce::Component window;
        window.setBounds (200, 200, 300, 200);
        window.addAndMakeVisible (content);
        window.addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        window.setVisible (true);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return window.isShowing(); }, 5000));

        // A text field is a global mouse listener: the desktop polls the pointer from now on.
        juce::TextEditor field;
        field.setBounds (0, 150, 300, 50);
        content.addAndMakeVisible (field);
        ASSERT_FALSE (pointerPolls().isEmpty());

        PointerWatch tips (100);
        EXPECT_EQ (tips.getTooltipWindow(), nullptr);
        EXPECT_TRUE (test::runMessagesUntil ([] { return pointerPolls().isEmpty(); }, 10000)) << pointerPolls().joinIntoString (", ");

        // With the window at (200, 200) this is (120, 100) inside it: over the content, and above
        // the field that starts at y = 150.
        ASSERT_TRUE (test::xdotool ({ "mousemove", "320", "300" }));
        ASSERT_TRUE (test::runMessagesUntil ([&] { return tips.getTooltipWindow() != nullptr && tips.getTooltipWindow()->isVisible(); }, 5000));

        // Polling is running again while the tip is up, so it has to die down a second time below.
        EXPECT_FALSE (pointerPolls().isEmpty());
        ASSERT_TRUE (test::xdotool ({ "mousemove", "5", "5" }));
        EXPECT_TRUE (test::runMessagesUntil ([&] { return tips.getTooltipWindow() == nullptr; }, 10000));
        EXPECT_TRUE (test::runMessagesUntil ([] { return pointerPolls().isEmpty(); }, 10000)) << pointerPolls().joinIntoString (", ");
        window.removeFromDesktop();
    }
}
