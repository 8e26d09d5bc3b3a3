#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    /** Runs long work off the message thread with a progress window and Cancel.

        The job starts at once on a thread of its own, "Varn task". Its progress callback
        stores the fraction (0 to 1) and returns false once the user has cancelled or the
        thread is asked to stop. When the job still runs after 400 ms a modal window shows
        the title, a progress bar (moving without a fraction until the first one above 0
        arrives) and Cancel (also Escape and Ctrl+period). When the job has ended the window
        closes and `done` runs on the message thread, with true only when the job returned
        true and Cancel was not pressed. Call from the message thread. */
    using ProgressJob = std::function<bool (const std::function<bool (double)>& progress)>;
    void runWithProgress (const juce::String& title, ProgressJob job, std::function<void (bool)> done);

    /** The same with the job's latest status text and the time so far (with an estimate of
        the time left once the fraction moves) in the window. The status callback may be
        called from the job's thread at any rate. */
    using StatusJob = std::function<bool (const std::function<bool (double)>& progress,
                                          const std::function<void (const juce::String&)>& status)>;
    void runWithStatus (const juce::String& title, StatusJob job, std::function<void (bool)> done);

    /** Cancels every job still running, waits for its thread and drops its window and its
        completion: for shut-down, before what the jobs use goes away. */
    void cancelAllProgressJobs();

    /** True while a job started here has not delivered its completion. Message thread. */
    bool isAnyProgressJobRunning();

    /** "12 s", "3 min 5 s", "1 h 2 min": a duration for the progress window. */
    juce::String describeDuration (double seconds);
}
