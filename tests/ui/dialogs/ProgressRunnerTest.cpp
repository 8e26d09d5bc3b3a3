/*
 * Runs jobs of controlled length through runWithProgress and runWithStatus and checks what comes
 * back on the message thread. The tests that start a job keep an Outcome on their stack, hand the
 * runner a callback from recordInto and pump messages until that callback has filled the Outcome
 * in. The two that wait for a window also install a look and feel, photograph the window's content
 * and take the look and feel out again. The duration text is checked separately, with no job.
 */
#include "ui/dialogs/ProgressRunner.h"

#include "DisplaySupport.h"
#include "WindowSearch.h"
#include "Pictures.h"
#include "TestSupport.h"
#include "app/look/VarnLookAndFeel.h"

#include <gtest/gtest.h>

#include <atomic>

namespace varn
{
    namespace
    {
        using test::findButton;
        juce::DialogWindow* findWindow (const juce::String& title) { return test::findDialogWindow (title); }

        struct Outcome
        {
            bool called = false, result = false, onMessageThread = false;
        };

        // The callback keeps a reference, so the Outcome has to exist until the completion has
        // run. That is why the tests wait for called before they leave the scope.
        std::function<void (bool)> recordInto (Outcome& outcome)
        {
            return [&outcome] (bool ok)
            {
                outcome.called = true;
                outcome.result = ok;
                outcome.onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            };
        }
    }

    TEST (ProgressRunner, QuickJobsReportTheirResultWithoutAWindow)
    {
        for (const bool jobResult : { true, false })
        {
            Outcome outcome;
            juce::String threadName;
            runWithProgress (
                "Quick",
                [&] (const auto& progress)
                {
                    // Written on the job's thread and read by the test only after the completion
                    // was seen, so the two accesses don't overlap.
                    threadName = juce::Thread::getCurrentThread()->getThreadName();
                    progress (0.5);
                    return jobResult;
                },
                recordInto (outcome));

            // No messages have been pumped since the call, so a completion delivered through the
            // message loop can't have arrived yet.
            EXPECT_FALSE (outcome.called) << "the completion never runs inside the call";
            ASSERT_TRUE (test::runMessagesUntil ([&] { return outcome.called; }, 5000));
            EXPECT_EQ (outcome.result, jobResult);
            EXPECT_TRUE (outcome.onMessageThread);
            EXPECT_EQ (threadName, "Varn task");
            EXPECT_EQ (findWindow ("Quick"), nullptr);
        }
    }

    TEST (ProgressRunner, LongJobShowsItsWindowAndCancelStopsIt)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);

        Outcome outcome;
        // Atomic because the job's thread sets it while the test runs on the message thread.
        std::atomic<bool> sawCancel { false };
        runWithProgress (
            "Opening \"take.wav\"...",
            [&] (const auto& progress)
            {
                // 2000 rounds of 5 ms keep the job busy for at least 10 s, long enough for the
                // window to open and be cancelled, yet the loop still ends if no cancel arrives.
                for (int i = 0; i < 2000; ++i)
                {
                    // The fraction climbs to 0.4 at i = 40, after about 200 ms, and then stays
                    // there, so the picture shows a steady bar. A false return is how the job
                    // learns of the cancel.
                    if (! progress (juce::jmin (0.4, i / 100.0)))
                    {
                        sawCancel = true;
                        return true; // a job that ends early still reports a cancel as false
                    }
                    juce::Thread::sleep (5);
                }
                return true;
            },
            recordInto (outcome));

        juce::DialogWindow* window = nullptr;
        // The assignment inside the condition keeps the window that ended the wait for the checks
        // below.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (window = findWindow ("Opening \"take.wav\"...")) != nullptr; }, 5000));
        EXPECT_EQ (window->getContentComponent()->getWidth(), 440);
        EXPECT_TRUE (window->isCurrentlyModal());

        // The condition is never true, so this simply pumps messages for the full 300 ms.
        test::runMessagesUntil ([] { return false; }, 300); // let the bar catch up with the fraction
        test::savePicture (window->getContentComponent()->createComponentSnapshot (
                               window->getContentComponent()->getLocalBounds(), true, 2.0f),
                           "progress-window.png");

        auto* cancel = findButton (*window, "Cancel");
        ASSERT_NE (cancel, nullptr);
        // triggerClick posts the click instead of handling it here; it takes effect while the next
        // line pumps messages.
        cancel->triggerClick();

        ASSERT_TRUE (test::runMessagesUntil ([&] { return outcome.called; }, 5000));
        EXPECT_TRUE (sawCancel);
        EXPECT_FALSE (outcome.result);
        EXPECT_EQ (findWindow ("Opening \"take.wav\"..."), nullptr);
        // The look and feel is a local of this test, so it must stop being the default before it
        // is destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    TEST (ProgressRunner, StatusWindowShowsTheLatestStatus)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);

        Outcome outcome;
        // Keeps the job, and with it the window, alive until the labels have been read.
        std::atomic<bool> release { false };
        runWithStatus (
            "Generating...",
            [&] (const auto& progress, const auto& status)
            {
                status ("Step 2 of 4");
                // Either release or a false from progress ends the loop, so a cancelled job would
                // not hang here.
                while (! release && progress (0.3))
                    juce::Thread::sleep (5);
                return true;
            },
            recordInto (outcome));

        juce::DialogWindow* window = nullptr;
        ASSERT_TRUE (test::runMessagesUntil ([&] { return (window = findWindow ("Generating...")) != nullptr; }, 5000));
        test::runMessagesUntil ([] { return false; }, 400);

        juce::StringArray texts;
        for (auto* child : window->getContentComponent()->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                texts.add (label->getText());
        EXPECT_TRUE (texts.contains ("Step 2 of 4")) << texts.joinIntoString (" | ");
        // Opening the window and the pause above take an unknown part of a second or a little
        // more, so both texts are accepted.
        EXPECT_TRUE (texts.contains ("0 s so far") || texts.contains ("1 s so far")) << texts.joinIntoString (" | ");
        test::savePicture (window->getContentComponent()->createComponentSnapshot (
                               window->getContentComponent()->getLocalBounds(), true, 2.0f),
                           "progress-status-window.png");

        release = true;
        ASSERT_TRUE (test::runMessagesUntil ([&] { return outcome.called; }, 5000));
        EXPECT_TRUE (outcome.result);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    TEST (ProgressRunner, DurationsReadAsSecondsMinutesAndHours)
    {
        EXPECT_EQ (describeDuration (0.4), "0 s");
        EXPECT_EQ (describeDuration (59.4), "59 s");
        // 185 s is 3 × 60 + 5. From an hour on the seconds are dropped: 3725 s is 3600 + 2 × 60 +
        // 5 and reads "1 h 2 min".
        EXPECT_EQ (describeDuration (185.0), "3 min 5 s");
        EXPECT_EQ (describeDuration (3725.0), "1 h 2 min");
    }
}
