#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace varn
{
    /** The one road for long work: the job runs on a thread of its own, "Varn task"; its
        progress callback stores the fraction (0 to 1) and returns false once the user has
        cancelled or the thread is asked to stop. Only a job still running after 400 ms gets a
        modal window: the title, a progress bar (moving without a fraction until the first one
        above 0) and Cancel (also Escape and Ctrl+period). `done` runs on the message thread
        once the job has returned, with true only when it returned true and nobody cancelled.
        Call from the message thread; it returns at once. */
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

    /** "1 s" … "59 s", then "1 min 05 s": a duration for the progress window. */
    juce::String formatDuration (double seconds);

    class ProgressWindow;

    //==============================================================================
    /** One running job: its worker thread and the 30 Hz timer that watches it from the
        message thread. Made by runWithProgress and runWithStatus, listed until its completion
        ran, and deleted on the tick that sees the job finished, just before `done` runs. */
    class ProgressTask final : private juce::Thread,
                               private juce::Timer
    {
    public:
        ProgressTask (const juce::String& title, StatusJob job, std::function<void (bool)> done, bool showStatus);
        ~ProgressTask() override;

        /** One look at the job at the millisecond counter `now`; the timer calls it. After the
            tick that delivers the completion the task no longer exists. */
        void tick (juce::uint32 now);

        ProgressWindow* getWindow() const noexcept      { return window.get(); }
        /** The running tasks, oldest first (for tests and pictures). */
        static juce::Array<ProgressTask*> getRunning();

        /** Replaces the millisecond counter the timer reads (tests drive time with it). */
        static std::function<juce::uint32()> clockForTesting;

    private:
        void run() override;
        void timerCallback() override;
        void showWindow();
        void refreshStatus (juce::uint32 now, double currentProgress);

        const juce::String title;
        StatusJob job;
        std::function<void (bool)> done;
        const bool showStatus;
        juce::CriticalSection statusLock;
        juce::String status;
        juce::Component statusBlock;
        juce::Label statusLine, timeLine;
        juce::uint32 firstProgressTime = 0, lastStatusRefresh = 0;
        double firstProgress = 0.0;
        std::unique_ptr<ProgressWindow> window;
        std::atomic<double> progress { 0.0 };
        double shownProgress = -1.0;
        std::atomic<bool> finished { false }, cancelled { false };
        bool result = false;
        juce::uint32 startTime = 0;

        friend class ProgressWindow;
        JUCE_DECLARE_WEAK_REFERENCEABLE (ProgressTask)
        JUCE_DECLARE_NON_COPYABLE (ProgressTask)
    };

    //==============================================================================
    /** The window of a job that outlasts 400 ms: title, bar, the task's status block when it
        has one, and Cancel. Its modal state ending with 0 is the cancel. */
    class ProgressWindow final : public juce::TopLevelWindow
    {
    public:
        ProgressWindow (const juce::String& title, double& shownProgress, juce::Component* statusBlock);

        juce::TextButton& getCancelButton() noexcept    { return cancelButton; }

        void paint (juce::Graphics&) override;
        void resized() override;
        int getDesktopWindowStyleFlags() const override;
        bool keyPressed (const juce::KeyPress&) override;

    private:
        juce::Label titleLabel;
        juce::ProgressBar bar;
        juce::TextButton cancelButton;
        juce::Component* statusBlock;

        JUCE_DECLARE_NON_COPYABLE (ProgressWindow)
    };
}
