/*
 * Runs progress tasks on jobs whose time, fraction and end are set by the test. Clocked puts a
 * counter in place of the task clock; its `at` moves the counter, pauses so that the job's thread
 * can report, then ticks the newest running task by hand. The completion writes into an Outcome
 * and is delivered by the message loop, so the tests pump messages until a condition holds. The
 * jobs loop until `release` is set, so a test has to set it before it waits for a completion.
 */
#include "controls/dialogs/ProgressRunner.h"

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
        // What the completion left behind. The calls are counted, not flagged, so that a second
        // call would show.
        struct Outcome
        {
            int calls = 0;
            bool result = false, onMessageThread = false;
        };

        // The function holds a reference, not a copy: the test reads the same Outcome that the
        // completion writes.
        std::function<void (bool)> recordInto (Outcome& outcome)
        {
            return [&outcome] (bool ok)
            {
                ++outcome.calls;
                outcome.result = ok;
                outcome.onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            };
        }

        /** Time as the tasks see it: a counter the test moves, and a job that reports the
            fraction the test sets until released. */
        struct Clocked
        {
            Clocked()
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
                // Installed before a job starts, so that the task's start time and its later ticks
                // come from the same counter.
                ProgressTask::clockForTesting = [this] { return now.load(); };
            }

            // `release` comes first because a job made by `job` stays in its loop after a cancel
            // until it is set. The clock and the default look are then cleared, as both refer to
            // this object.
            ~Clocked()
            {
                release = true;
                cancelAllProgressJobs();
                ProgressTask::clockForTesting = nullptr;
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }

            // A cancelled job doesn't return at once: it sets `sawCancel` and waits for `release`,
            // so that a test can see the cancel while the job still runs. It gives `answer` on
            // both ways out, which lets a cancelled job claim success. The status function is
            // ignored, so it may be empty.
            StatusJob job (bool answer = true)
            {
                return [this, answer] (const auto& progress, const auto&)
                {
                    while (! release)
                    {
                        if (! progress (fraction.load()))
                        {
                            sawCancel = true;
                            while (! release)
                                juce::Thread::sleep (1);
                            return answer;
                        }
                        juce::Thread::sleep (1);
                    }
                    return answer;
                };
            }

            /** Moves the clock, lets the job store its fraction, and runs a tick at that time. */
            void at (juce::uint32 ms)
            {
                now = start + ms;
                // The job polls about once a millisecond, so the pause leaves it several rounds to
                // pass on a new fraction before the tick reads it.
                juce::Thread::sleep (15);
                if (auto* task = ProgressTask::getRunning().getLast())
                    task->tick (now);
            }

            VarnLookAndFeel look;
            // The times given to `at` are offsets from this: at (401) sets the clock to 1000401.
            const juce::uint32 start = 1000000;
            std::atomic<juce::uint32> now { start };
            std::atomic<double> fraction { 0.0 };
            // Atomic, like the clock and the fraction, because the job's thread and the test's
            // thread share them.
            std::atomic<bool> release { false }, sawCancel { false };
        };

        // Goes down through all levels of children and doesn't ask whether a label is visible.
        juce::StringArray labelTexts (juce::Component& parent)
        {
            juce::StringArray texts;
            for (auto* child : parent.getChildren())
            {
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    texts.add (label->getText());
                texts.addArray (labelTexts (*child));
            }
            return texts;
        }
    }

    TEST (ProgressRunner, AShortJobShowsNothingAndEndsOnceOnTheMessageThread)
    {
        Clocked c;
        Outcome outcome;
        juce::String threadName;
        runWithProgress (
            "Quick",
            [&] (const auto& progress)
            {
                threadName = juce::Thread::getCurrentThread()->getThreadName();
                while (! c.release)
                    juce::Thread::sleep (1);
                // The job's answer is what `progress` returns, so a true outcome also shows that
                // the task wasn't cancelled.
                return progress (0.5);
            },
            recordInto (outcome));
        EXPECT_EQ (outcome.calls, 0) << "the completion never runs inside the call";
        c.at (100);
        c.release = true;
        ASSERT_TRUE (test::runMessagesUntil ([&] { return outcome.calls > 0; }, 5000));
        // The condition never holds, so this pumps messages for the full 50 ms and gives a second
        // completion the chance to arrive.
        test::runMessagesUntil ([] { return false; }, 50);
        EXPECT_EQ (outcome.calls, 1);
        EXPECT_TRUE (outcome.result);
        EXPECT_TRUE (outcome.onMessageThread);
        EXPECT_EQ (threadName, "Varn task");
        EXPECT_EQ (test::findTopLevelWindow ("Quick"), nullptr);
        EXPECT_FALSE (isAnyProgressJobRunning());

        // An empty completion is allowed.
        runWithProgress ("Quiet", [] (const auto&) { return true; }, nullptr);
        EXPECT_TRUE (test::runMessagesUntil ([] { return ! isAnyProgressJobRunning(); }, 5000));
    }

    TEST (ProgressRunner, ALongJobOpensItsWindowAfter400MsAndEscapeCancelsIt)
    {
        struct Case { bool status; int height; const char* picture; };
        for (const auto& k : { Case { false, 150, "progress-window.png" }, Case { true, 194, "progress-status-window.png" } })
        {
            Clocked c;
            Outcome outcome;
            // Both kinds run the same job. The one without a status line wraps it and hands it an
            // empty status function, which the job never calls.
            if (k.status)
                runWithStatus ("Normalize", c.job (true), recordInto (outcome));
            else
                runWithProgress ("Normalize", [job = c.job (true)] (const auto& p) { return job (p, {}); }, recordInto (outcome));
            c.fraction = 0.35;
            c.at (400);
            EXPECT_EQ (ProgressTask::getRunning().getLast()->getWindow(), nullptr) << "400 ms is still short";
            c.at (401);
            auto* window = ProgressTask::getRunning().getLast()->getWindow();
            ASSERT_NE (window, nullptr);
            EXPECT_EQ (window->getName(), "Normalize");
            EXPECT_EQ (window->getWidth(), 440);
            EXPECT_EQ (window->getHeight(), k.height);
            EXPECT_TRUE (window->isCurrentlyModal());
            EXPECT_EQ (test::findTopLevelWindow ("Normalize"), window);

            c.at (1700);
            test::runMessagesUntil ([] { return false; }, 100); // the bar catches up with the fraction
            test::savePicture (window->createComponentSnapshot (window->getLocalBounds(), true, 2.0f), k.picture);

            window->getCancelButton().grabKeyboardFocus();
            ASSERT_NE (window->getPeer(), nullptr);
            // Sent to the window's peer, so the key takes the path of a real key press, starting
            // at the focused Cancel button.
            window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
            ASSERT_TRUE (test::runMessagesUntil ([&] { return c.sawCancel.load(); }, 5000));
            c.release = true; // the job still answers true
            ASSERT_TRUE (test::runMessagesUntil ([&] { return outcome.calls > 0; }, 5000));
            // The cancel outweighs the job's own answer of true.
            EXPECT_FALSE (outcome.result);
            EXPECT_EQ (test::findTopLevelWindow ("Normalize"), nullptr);
        }

        // Ctrl+period is a cancel too.
        Clocked c;
        Outcome outcome;
        runWithProgress ("Slow", [job = c.job (true)] (const auto& p) { return job (p, {}); }, recordInto (outcome));
        c.at (500);
        auto* window = ProgressTask::getRunning().getLast()->getWindow();
        ASSERT_NE (window, nullptr);
        window->getCancelButton().grabKeyboardFocus();
        window->getPeer()->handleKeyPress (juce::KeyPress ('.', juce::ModifierKeys::commandModifier, 0));
        ASSERT_TRUE (test::runMessagesUntil ([&] { return c.sawCancel.load(); }, 5000));
    }

    TEST (ProgressRunner, TheTimeLeftShowsOnlyAfterTheFractionGrewOverThreeSeconds)
    {
        Clocked c;
        Outcome outcome;
        runWithStatus ("Analyze", [&c] (const auto& progress, const auto& status)
        {
            status ("Reading");
            while (! c.release && progress (c.fraction.load()))
                juce::Thread::sleep (1);
            return true;
        }, recordInto (outcome));

        c.fraction = 0.1;
        c.at (500); // the window opens; the first fraction is seen here
        auto* window = ProgressTask::getRunning().getLast()->getWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (labelTexts (*window).contains ("Reading")) << labelTexts (*window).joinIntoString (" | ");

        struct Step { juce::uint32 ms; double fraction; const char* timeLine; };
        // The elapsed time counts from the start of the job and is rounded: 3.4 s reads as 3 s,
        // 3.7 s as 4 s. The 92.8 s left become 93 s, shown as 1 min 33 s.
        const Step steps[] = {
            { 3000, 0.115, "3 s so far" },                        // grew too little
            { 3400, 0.13, "3 s so far" },                         // grew enough, but only 2.9 s since
            { 3700, 0.13, "4 s so far, about 1 min 33 s left" },  // 0.03 in 3.2 s: 0.87 takes 92.8 s
        };
        for (const auto& step : steps)
        {
            // Set before `at`, whose pause lets the job report it in time for the tick.
            c.fraction = step.fraction;
            c.at (step.ms);
            EXPECT_TRUE (labelTexts (*window).contains (step.timeLine)) << step.ms << ": " << labelTexts (*window).joinIntoString (" | ");
        }
        test::savePicture (window->createComponentSnapshot (window->getLocalBounds(), true, 2.0f), "progress-time-left.png");
        c.release = true;
        ASSERT_TRUE (test::runMessagesUntil ([&] { return outcome.calls > 0; }, 5000));
        EXPECT_TRUE (outcome.result);
    }

    TEST (ProgressRunner, DurationsReadAsSecondsThenMinutesAndSeconds)
    {
        struct Case { double seconds; const char* text; };
        // Nothing reads as less than 1 s. 59.6 rounds to 60 s and still isn't a minute, while 65.4
        // rounds to 65 and splits into 1 min 05 s. There are no hours: 3725 is 62 times 60 plus 5.
        for (const auto& c : { Case { 0.0, "1 s" }, Case { 0.2, "1 s" }, Case { 59.4, "59 s" }, Case { 59.6, "60 s" },
                               Case { 65.4, "1 min 05 s" }, Case { 125.0, "2 min 05 s" }, Case { 3725.0, "62 min 05 s" } })
            EXPECT_EQ (formatDuration (c.seconds), c.text) << c.seconds;
    }
}
