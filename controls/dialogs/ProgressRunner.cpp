/*
 * Runs a job on its own thread and shows a progress window if it lasts longer than 400 ms. The
 * constructor of ProgressTask starts both the thread and a timer; the job leaves its progress,
 * status and result in members, and tick picks them up on the message thread. When the job has
 * finished, tick closes the window, deletes the task and then calls the completion. Cancelling is
 * a request: the job learns of it when its progress callback returns false, and has to return by
 * itself. A task deleted before that waits for its thread and never calls its completion.
 */
#include "controls/dialogs/ProgressRunner.h"

#include "document/Localization.h"
#include "document/ThreadStopping.h"
#include "plugins/MessageThreadTasks.h"

namespace varn
{
    namespace
    {
        // A job shorter than showAfterMs comes and goes without a window, which avoids a flash on
        // screen.
        constexpr juce::uint32 showAfterMs = 400, statusRefreshMs = 250, estimateAfterMs = 3000;
        constexpr double estimateAfterGrowth = 0.02;
        // statusWidth is the window's width less the side margins in resized: 440 - 2 * 24 = 392.
        constexpr int windowWidth = 440, windowHeight = 150, statusWidth = 392, statusLineHeight = 18;

        // Has no lock: it is used from the message thread, and the job's thread must stay away
        // from it.
        std::vector<ProgressTask*>& running()
        {
            static std::vector<ProgressTask*> tasks;
            return tasks;
        }

        juce::uint32 millisecondsNow()
        {
            return ProgressTask::clockForTesting ? ProgressTask::clockForTesting() : juce::Time::getMillisecondCounter();
        }
    }

    std::function<juce::uint32()> ProgressTask::clockForTesting;

    //==============================================================================
    ProgressTask::ProgressTask (const juce::String& t, StatusJob j, std::function<void (bool)> d, bool withStatus)
        : Thread ("Varn task"), title (t), job (std::move (j)), done (std::move (d)), showStatus (withStatus)
    {
        // Added but not yet visible; showWindow makes the lines visible when the task shows a
        // status.
        statusBlock.addChildComponent (statusLine);
        statusBlock.addChildComponent (timeLine);
        startTime = millisecondsNow();
        // The thread starts after the start time and the list entry are set, so even a job that
        // ends at once finds a complete task.
        running().push_back (this);
        startThread();
        startTimerHz (30);
    }

    ProgressTask::~ProgressTask()
    {
        // The timer goes first so that no tick meets a half-dismantled task. The window goes next,
        // as its bar and status block refer to members of this object.
        stopTimer();
        window.reset();
        cancelled = true;
        // A job may be waiting for the message thread to set up its plug-ins: keep that going.
        signalThreadShouldExit();
        if (! MessageThreadTasks::waitRunningPending ([this] { return ! isThreadRunning(); }, 10000))
            stopThreadWithoutKilling (*this, "A task", 0);
        // The job uses this object's members, so its thread is dealt with before they go. The task
        // leaves the list after that wait and counts as running until then.
        auto& tasks = running();
        tasks.erase (std::remove (tasks.begin(), tasks.end(), this), tasks.end());
    }

    juce::Array<ProgressTask*> ProgressTask::getRunning()
    {
        // A copy, so a caller can loop over it while the real list changes.
        juce::Array<ProgressTask*> tasks;
        for (auto* task : running())
            tasks.add (task);
        return tasks;
    }

    void ProgressTask::run()
    {
        // Called by the job on its own thread. False asks it to stop, either because the user
        // cancelled or because the task is being deleted.
        const std::function<bool (double)> progressFunction = [this] (double fraction)
        {
            progress = fraction;
            return ! threadShouldExit() && ! cancelled;
        };
        const std::function<void (const juce::String&)> statusFunction = [this] (const juce::String& text)
        {
            // The text is written here and read on the message thread, and a juce::String may not
            // be shared that way without a lock.
            const juce::ScopedLock lock (statusLock);
            status = text;
        };
        result = job != nullptr && job (progressFunction, statusFunction);
        // Set last, because tick reads the result and deletes the task as soon as it sees this
        // flag.
        finished = true;
    }

    void ProgressTask::timerCallback()
    {
        tick (millisecondsNow());
    }

    // Gets the time as an argument, so it can be driven with chosen times.
    void ProgressTask::tick (juce::uint32 now)
    {
        if (finished)
        {
            stopTimer();
            if (window != nullptr)
            {
                // Any result but 0 keeps the modal callback from marking the task as cancelled.
                window->exitModalState (1);
                window.reset();
            }
            // A cancel that came too late to stop the job still makes the outcome a failure.
            const bool success = result && ! cancelled;
            // The completion and outcome are moved to locals because delete this destroys the
            // members. Deleting first also means that a completion which starts another job, or
            // asks whether one is running, no longer finds this task.
            auto completion = std::move (done);
            delete this;
            if (completion)
                completion (success);
            return;
        }

        // Read once, since the job may change it at any moment and the steps below must agree on
        // one value.
        const double current = progress;
        if (current > 0.0 && firstProgressTime == 0)
        {
            firstProgressTime = now;
            firstProgress = current;
        }
        // JUCE's progress bar shows a moving, indeterminate pattern for a value below 0, which
        // suits a job that has not reported yet.
        shownProgress = current > 0.0 ? current : -1.0;

        if (window == nullptr)
        {
            // Unsigned subtraction stays right when the millisecond counter wraps: from 4294967200
            // to 104 it gives 200.
            if (now - startTime <= showAfterMs)
                return;
            showWindow();
        }

        // The text changes about four times a second at most, so it stays readable, while the bar
        // follows each tick.
        if (showStatus && now - lastStatusRefresh > statusRefreshMs)
            refreshStatus (now, current);
    }

    void ProgressTask::refreshStatus (juce::uint32 now, double current)
    {
        lastStatusRefresh = now;
        juce::String first;
        {
            // Held just for the copy, so the job is not kept waiting while the labels are set.
            const juce::ScopedLock lock (statusLock);
            first = status;
        }
        if (first.isEmpty())
            first = tr ("Starting...");

        const double elapsed = (now - startTime) / 1000.0;
        auto second = tr ("{0} so far", formatDuration (elapsed));
        // The estimate waits until the fraction has grown by more than 0.02 over more than
        // 3 s, counted from the first fraction seen, so early jitter predicts nothing.
        if (firstProgressTime != 0 && current > firstProgress + estimateAfterGrowth && now - firstProgressTime > estimateAfterMs)
        {
            // If the first fraction seen was 0.1 and 4 s later it is 0.3, the rate is 0.05 per
            // second and 0.7 / 0.05 = 14 s are left. The condition above ensures a rate greater
            // than 0.
            const double rate = (current - firstProgress) / ((now - firstProgressTime) / 1000.0);
            second = tr ("{0} so far, about {1} left", formatDuration (elapsed), formatDuration ((1.0 - current) / rate));
        }
        statusLine.setText (first, juce::dontSendNotification);
        timeLine.setText (second, juce::dontSendNotification);
    }

    void ProgressTask::showWindow()
    {
        if (showStatus)
        {
            for (auto* line : { &statusLine, &timeLine })
            {
                line->setJustificationType (juce::Justification::centredLeft);
                line->setBorderSize ({});
                line->setVisible (true);
            }
            statusLine.setFont (juce::Font (13.0f));
            timeLine.setFont (juce::Font (12.0f));
            timeLine.setColour (juce::Label::textColourId, juce::LookAndFeel::getDefaultLookAndFeel()
                                                               .findColour (juce::AlertWindow::textColourId)
                                                               .withAlpha (0.6f));
            statusLine.setText (tr ("Starting..."), juce::dontSendNotification);
            statusBlock.setSize (statusWidth, 2 * statusLineHeight);
            statusLine.setBounds (0, 0, statusWidth, statusLineHeight);
            timeLine.setBounds (0, statusLineHeight, statusWidth, statusLineHeight);
        }

        // The bar keeps a reference to shownProgress, so tick moves it by writing that member, and
        // the window must not outlive the task.
        window = std::make_unique<ProgressWindow> (title, shownProgress, showStatus ? &statusBlock : nullptr);
        // The modal callback is delivered later, possibly after the task is gone, so it checks a
        // weak reference. The button's onClick can use this, because the task owns the window.
        juce::WeakReference<ProgressTask> weak (this);
        window->getCancelButton().onClick = [this]
        {
            // Set at once as well as by the modal callback: a job ending before that callback
            // is delivered still counts as cancelled.
            cancelled = true;
            window->exitModalState (0);
        };
        window->enterModalState (true, juce::ModalCallbackFunction::create ([weak] (int modalResult)
        {
            if (modalResult == 0 && weak != nullptr)
                weak->cancelled = true;
        }));
    }

    //==============================================================================
    ProgressWindow::ProgressWindow (const juce::String& title, double& shownProgress, juce::Component* block)
        : TopLevelWindow (title, false), bar (shownProgress), statusBlock (block)
    {
        titleLabel.setText (title, juce::dontSendNotification);
        titleLabel.setFont (juce::Font (15.0f, juce::Font::bold));
        titleLabel.setBorderSize ({});
        addAndMakeVisible (titleLabel);
        addAndMakeVisible (bar);
        if (statusBlock != nullptr)
            addAndMakeVisible (statusBlock);
        cancelButton.setButtonText (tr ("Cancel"));
        addAndMakeVisible (cancelButton);
        setOpaque (true);
        setDropShadowEnabled (true);
        setWantsKeyboardFocus (true);
        // Adds up the steps in resized plus 20 below the button: 130 + 20 = 150 without a status
        // block. With one, a gap of 8 and the block's own height come on top, so 36 gives 194.
        centreWithSize (windowWidth, statusBlock != nullptr ? statusBlock->getHeight() + 158 : windowHeight);
        // Done here and not by the base constructor, which could not yet reach this class's
        // getDesktopWindowStyleFlags.
        addToDesktop();
        setVisible (true);
    }

    bool ProgressWindow::keyPressed (const juce::KeyPress& key)
    {
        // The Cancel button's keys, taken here so they work wherever the focus is in the window.
        if (key == juce::KeyPress::escapeKey || key == juce::KeyPress ('.', juce::ModifierKeys::commandModifier, 0))
        {
            // Goes through the button, so a key and a mouse click cancel in the same way.
            cancelButton.triggerClick();
            return true;
        }
        return false;
    }

    void ProgressWindow::paint (juce::Graphics& g)
    {
        g.fillAll (findColour (juce::AlertWindow::backgroundColourId));
        g.setColour (findColour (juce::AlertWindow::outlineColourId));
        g.drawRect (getLocalBounds(), 1);
    }

    void ProgressWindow::resized()
    {
        auto area = getLocalBounds();
        area.removeFromLeft (24);
        area.removeFromRight (24);
        area.removeFromTop (24);
        titleLabel.setBounds (area.removeFromTop (20));
        if (statusBlock != nullptr)
        {
            area.removeFromTop (8);
            statusBlock->setBounds (area.removeFromTop (statusBlock->getHeight()));
        }
        area.removeFromTop (14);
        bar.setBounds (area.removeFromTop (22));
        area.removeFromTop (22);
        auto buttons = area.removeFromTop (28);
        cancelButton.setBounds (buttons.removeFromRight (juce::jmin (90, buttons.getWidth())));
    }

    int ProgressWindow::getDesktopWindowStyleFlags() const
    {
        return getLookAndFeel().getAlertBoxWindowFlags();
    }

    //==============================================================================
    void runWithProgress (const juce::String& title, ProgressJob job, std::function<void (bool)> done)
    {
        // Nobody keeps the new task: it deletes itself in tick once the job ends, or
        // cancelAllProgressJobs deletes it. The wrapped job ignores the status callback.
        JUCE_ASSERT_MESSAGE_THREAD
        new ProgressTask (
            title,
            [job = std::move (job)] (const auto& progress, const auto&) { return job != nullptr && job (progress); },
            std::move (done), false);
    }

    void runWithStatus (const juce::String& title, StatusJob job, std::function<void (bool)> done)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        new ProgressTask (title, std::move (job), std::move (done), true);
    }

    void cancelAllProgressJobs()
    {
        // The destructor takes each task off the list, so the loop starts from the front again
        // each time and ends when none is left. The completions are not called.
        JUCE_ASSERT_MESSAGE_THREAD
        while (! running().empty())
            delete running().front(); // cancels, waits for its thread, drops its window
    }

    bool isAnyProgressJobRunning()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        return ! running().empty();
    }

    // Less than a second is shown as 1 s, so an estimate never reads 0. From a minute on the
    // seconds get two digits: 125.4 gives 2 min 05 s.
    juce::String formatDuration (double seconds)
    {
        if (seconds < 60.0)
            return tr ("{0} s", juce::jmax ((juce::int64) 1, (juce::int64) std::llround (seconds)));
        const auto total = (juce::int64) std::llround (seconds);
        return tr ("{0} min {1} s", total / 60, juce::String (total % 60).paddedLeft ('0', 2));
    }
}
