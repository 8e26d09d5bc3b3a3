/*
 * Checks how FocusLog turns a component into words and when it writes them to the diagnostics log.
 * A description is built from type names, the window and visibility; globalFocusChanged logs it
 * when it differs from the one before. The tests call globalFocusChanged directly, so no real
 * keyboard focus is needed.
 */
#include "ShellFixture.h"

#include "ui/shell/FocusLog.h"
#include "document/Diagnostics.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::ShellFixture;

    // Kept outside the unnamed namespace, whose name would otherwise become part of the type name.
    // The varn prefix is dropped, as it is for FocusLog.
    struct FocusProbe final : juce::Component {};

    namespace
    {
        // Matches the end of a line, so whatever the log puts before the message doesn't matter.
        int countLines (const juce::String& text)
        {
            int n = 0;
            const auto log = Diagnostics::getFolder().getChildFile (Diagnostics::logFileName).loadFileAsString();
            for (const auto& line : juce::StringArray::fromLines (log))
                n += line.endsWith (text) ? 1 : 0;
            return n;
        }
    }

    TEST (ShellFocusLog, DescribesTypeNameWindowAndVisibility)
    {
        EXPECT_EQ (FocusLog::describe (nullptr), "nothing");
        EXPECT_EQ (FocusLog::typeName (typeid (FocusLog)), "FocusLog");
        EXPECT_EQ (FocusLog::typeName (typeid (juce::TextEditor)), "juce::TextEditor");

        juce::TextEditor alone ("notes");
        EXPECT_EQ (FocusLog::describe (&alone), "juce::TextEditor (not showing)") << "its own top level: no \" in \"";

        // Names and titles stay out: a window is named after its document.
        juce::DocumentWindow window ("secret_interview_john.wav", juce::Colours::black, 0);
        juce::Component content;
        juce::TextEditor field ("name");
        content.addAndMakeVisible (field);
        window.setContentNonOwned (&content, false);
        window.setBounds (10, 10, 200, 100);
        EXPECT_EQ (FocusLog::describe (&field), "juce::TextEditor of juce::Component in juce::DocumentWindow (not showing)");
        window.setVisible (true);
        EXPECT_EQ (FocusLog::describe (&field), "juce::TextEditor of juce::Component in juce::DocumentWindow");
        // The window doesn't own its content, and the locals declared after it are destroyed
        // first, so they are detached here.
        window.clearContentComponent();
    }

    TEST (ShellFocusLog, LogsEachChangeOnceAndLostFocusAsNothing)
    {
        ShellFixture shell;
        shell.start();

        FocusLog log;
        juce::Component parent;
        FocusProbe a, b;
        // The names differ from the type names so that one slipping into the log would break the
        // match with the expected line.
        a.setName ("focus probe");
        b.setName ("focus probe");
        parent.setName ("probe parent");
        parent.addAndMakeVisible (a);
        parent.addAndMakeVisible (b);
        const juce::String line = "Keyboard focus: FocusProbe in juce::Component (not showing)";

        log.globalFocusChanged (&a);
        log.globalFocusChanged (&b);
        EXPECT_EQ (countLines (line), 1) << "the same type twice logs once";

        // The running shell may have logged the same line already, so only the increase counts.
        const int nothingBefore = countLines ("Keyboard focus: nothing");
        log.globalFocusChanged (nullptr);
        EXPECT_EQ (countLines ("Keyboard focus: nothing"), nothingBefore + 1);
        // Only the last description suppresses a repeat, so returning to an earlier one is logged
        // again.
        log.globalFocusChanged (&a);
        EXPECT_EQ (countLines (line), 2) << "a change back is a change";
    }
}
