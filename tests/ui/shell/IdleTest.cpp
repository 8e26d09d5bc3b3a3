#include "ShellFixture.h"

#include "RunningTimers.h"

namespace varn
{
    namespace
    {
        // Our timers, and the class library's pointer poll and tooltip timer, which run while
        // there are global mouse listeners and a tooltip window; the frame timer of each window
        // is the class library's own. Timers of a second or longer (the usage clock, the
        // settings save) are not wakes that cost anything, the caret of the field with the
        // keyboard focus blinks, and the X queue is looked at once after each request to the
        // window server (the class library's focus check makes one now and then).
        juce::StringArray runningTimers()
        {
            juce::StringArray running;
            for (const auto& timer : test::getRunningTimers ({ "varn::", "juce::Desktop", "juce::TooltipWindow" }, 999))
                if (! timer.startsWith ("varn::BlinkingCaret") && ! timer.startsWith ("varn::XEventPump"))
                    running.add (timer);
            return running;
        }

        // Waits until no such timer runs, then requires that none starts for a while.
        void expectIdleSettles (const char* state)
        {
            EXPECT_TRUE (test::runMessagesUntil ([] { return runningTimers().isEmpty(); }, 20000))
                << state << ", still running: " << runningTimers().joinIntoString (", ");
            EXPECT_FALSE (test::runMessagesUntil ([] { return ! runningTimers().isEmpty(); }, 1500))
                << state << ", started again: " << runningTimers().joinIntoString (", ");
        }
    }

    TEST (ShellIdle, NoTimerRunsWhileNothingChanges)
    {
        test::ShellFixture shell;
        const auto file = shell.writeAudio ("tones.wav", 2, 44100.0, 44100 * 4);
        auto& app = shell.start();
        expectIdleSettles ("nothing open");

        app.openFile (file);
        ASSERT_TRUE (shell.waitForLoads());
        expectIdleSettles ("a document open");
    }
}
