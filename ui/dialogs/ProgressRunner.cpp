/*
 * Runs a job on its own thread while a 30 Hz timer on the message thread watches it. The two sides
 * meet only in a few atomics and a locked status string: the job writes its fraction, text and
 * result, and the timer reads them, opens the window late and notices the end. A list owned by
 * this code keeps each Runner alive from start until it finishes, when the Runner takes itself off
 * the list, deletes itself and then calls the completion. Shut-down empties the same list instead,
 * which cancels the jobs and drops their completions.
 */
#include "ui/dialogs/ProgressRunner.h"

#include "document/Localization.h"
#include "plugins/MessageThreadTasks.h"

#include <atomic>

namespace varn
{
    namespace
    {
        constexpr int showAfterMs = 400;
        constexpr int statusRefreshMs = 250;

        class Runner;
        // The list owns the running jobs, so taking an entry out and destroying it is what ends a
        // Runner. It has no lock, which is why the functions that touch it must stay on the
        // message thread.
        std::vector<std::unique_ptr<Runner>>& getRunners()
        {
            static std::vector<std::unique_ptr<Runner>> runners;
            return runners;
        }

        //==============================================================================
        class ProgressPanel final : public juce::Component
        {
        public:
            ProgressPanel (const juce::String& title, bool withStatus, std::function<void()> cancel)
                : bar (barValue), showsStatus (withStatus)
            {
                heading.setText (title, juce::dontSendNotification);
                heading.setFont (juce::Font (15.0f, juce::Font::bold));
                addAndMakeVisible (heading);
                addAndMakeVisible (bar);
                if (showsStatus)
                {
                    addAndMakeVisible (statusLine);
                    addAndMakeVisible (timeLine);
                    timeLine.setColour (juce::Label::textColourId,
                                        findColour (juce::Label::textColourId).withMultipliedAlpha (0.7f));
                }
                cancelButton.setButtonText (tr ("Cancel"));
                cancelButton.onClick = std::move (cancel);
                cancelButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
                // commandModifier is Ctrl on Windows and Linux and Cmd on the Mac.
                cancelButton.addShortcut (juce::KeyPress ('.', juce::ModifierKeys::commandModifier, 0));
                addAndMakeVisible (cancelButton);
                setOpaque (true);
                // Setting the size calls resized(), so it comes after the children are added. The
                // heights follow from the layout there: margins 24, heading, gap and bar 48 and
                // button 26 make 98 of 110; the status lines add 42, making 140 of 150. A new row
                // needs a larger height here.
                setSize (440, showsStatus ? 150 : 110);
            }

            void paint (juce::Graphics& g) override
            {
                g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
            }

            // A juce::ProgressBar shows a value outside 0 to 1 as a moving bar without a
            // percentage, so a fraction of 0, meaning nothing reported yet, is turned into -1.
            void setFraction (double fraction) { barValue = fraction > 0.0 ? fraction : -1.0; }

            void setStatus (const juce::String& status, const juce::String& time)
            {
                statusLine.setText (status, juce::dontSendNotification);
                timeLine.setText (time, juce::dontSendNotification);
            }

            void resized() override
            {
                auto area = getLocalBounds().reduced (16, 12);
                heading.setBounds (area.removeFromTop (22));
                area.removeFromTop (6);
                bar.setBounds (area.removeFromTop (20));
                if (showsStatus)
                {
                    area.removeFromTop (4);
                    statusLine.setBounds (area.removeFromTop (20));
                    timeLine.setBounds (area.removeFromTop (18));
                }
                cancelButton.setBounds (area.removeFromBottom (26).removeFromRight (90));
            }

        private:
            // The bar keeps a reference to this value and polls it, so writing it is enough to
            // move the bar. It is declared before the bar so that it exists when the bar is built
            // and outlives it.
            double barValue = -1.0;
            juce::Label heading, statusLine, timeLine;
            juce::ProgressBar bar;
            juce::TextButton cancelButton;
            const bool showsStatus;
        };

        class ProgressWindow final : public juce::DialogWindow
        {
        public:
            ProgressWindow (const juce::String& title, std::unique_ptr<ProgressPanel> panel, std::function<void()> cancel)
                : DialogWindow (title, juce::LookAndFeel::getDefaultLookAndFeel().findColour (
                                           juce::ResizableWindow::backgroundColourId),
                                true, true),
                  onCancel (std::move (cancel))
            {
                setUsingNativeTitleBar (true);
                // The window takes over the panel, and true makes it size itself to the panel,
                // which centring below relies on.
                setContentOwned (panel.release(), true);
                setResizable (false, false);
                centreAroundComponent (nullptr, getWidth(), getHeight());
                setVisible (true);
                // This returns at once. Modal state blocks input to the other windows while the
                // message loop, and with it the Runner's timer, keeps going.
                enterModalState (true);
            }

            // The cast holds because the constructor sets a ProgressPanel as the content and
            // nothing here replaces it.
            ProgressPanel& getPanel() { return *static_cast<ProgressPanel*> (getContentComponent()); }

            // Closing only asks the job to stop. The window stays up until the timer sees that the
            // job has returned.
            void closeButtonPressed() override { onCancel(); }
            bool escapeKeyPressed() override
            {
                onCancel();
                return true;
            }

        private:
            std::function<void()> onCancel;
        };

        //==============================================================================
        class Runner final : private juce::Thread, private juce::Timer
        {
        public:
            Runner (const juce::String& t, StatusJob j, std::function<void (bool)> d, bool withStatus)
                : Thread ("Varn task"), title (t), job (std::move (j)), done (std::move (d)), showsStatus (withStatus)
            {
            }

            // Also the path for cancelling at shut-down, where the job may still be running. The
            // timer stops first so that no tick can reach a half-destroyed object, and the thread
            // must have ended before the members its callbacks use go away. It gets up to 10 s for
            // that; after that stopThread (0) adds no waiting and JUCE ends a thread still running
            // by force.
            ~Runner() override
            {
                stopTimer();
                window.reset();
                cancelled = true;
                // A job may be waiting for the message thread to set up its plug-ins: keep that going.
                signalThreadShouldExit();
                MessageThreadTasks::waitRunningPending ([this] { return ! isThreadRunning(); }, 10000);
                stopThread (0);
            }

            void start()
            {
                // Taken before the thread starts, so the 400 ms delay and the time so far count
                // from the launch.
                startTime = juce::Time::getMillisecondCounterHiRes();
                startThread();
                startTimerHz (30);
            }

            // Sets a flag and nothing more: the job learns of it when its next progress call
            // returns false, so a job that rarely reports is slow to cancel.
            void cancel() { cancelled = true; }

        private:
            // Runs on the job's thread and must not touch the window, the list or the time fields,
            // which belong to the message thread.
            void run() override
            {
                const std::function<bool (double)> progress = [this] (double value)
                {
                    fraction = juce::jlimit (0.0, 1.0, value);
                    return ! cancelled && ! threadShouldExit();
                };
                const std::function<void (const juce::String&)> status = [this] (const juce::String& text)
                {
                    // A juce::String can't be assigned on one thread while another copies it, so
                    // getStatus() takes the same lock.
                    const juce::ScopedLock lock (statusLock);
                    statusText = text;
                };
                result = job (progress, status);
                // Set last, after result: once the timer sees finished, the result is there to
                // read.
                finished = true;
            }

            void timerCallback() override
            {
                // Checked before the window is opened, so a job that ends within 400 ms shows
                // none. The return is essential, since finish() deletes this object.
                if (finished)
                {
                    finish();
                    return;
                }

                const double now = juce::Time::getMillisecondCounterHiRes();
                if (window == nullptr && now - startTime >= showAfterMs)
                {
                    window = std::make_unique<ProgressWindow> (
                        title, std::make_unique<ProgressPanel> (title, showsStatus, [this] { cancel(); }),
                        [this] { cancel(); });
                    // With 0 here the refresh below is due at once, so the new window gets its
                    // texts on this same tick rather than 250 ms later.
                    lastStatusRefresh = 0.0;
                }

                if (window != nullptr)
                {
                    // Read once, so the bar and the estimate work from the same fraction although
                    // the job may change it meanwhile.
                    const double value = fraction;
                    window->getPanel().setFraction (value);
                    if (showsStatus && now - lastStatusRefresh >= statusRefreshMs)
                    {
                        lastStatusRefresh = now;
                        window->getPanel().setStatus (getStatus(), describeTime (now, value));
                    }
                }
            }

            juce::String getStatus()
            {
                const juce::ScopedLock lock (statusLock);
                return statusText.isEmpty() ? tr ("Starting...") : statusText;
            }

            // The estimate waits until the fraction has moved by more than 0.02 over more than
            // 3 s, measured from the first fraction seen, so early jitter predicts nothing.
            juce::String describeTime (double now, double value)
            {
                const double elapsed = (now - startTime) / 1000.0;
                // A negative referenceTime means no fraction above 0 has been seen. Starting from
                // the first one keeps a slow set-up phase out of the speed.
                if (value > 0.0 && referenceTime < 0.0)
                {
                    referenceTime = now;
                    referenceFraction = value;
                }

                if (referenceTime >= 0.0)
                {
                    const double span = (now - referenceTime) / 1000.0;
                    const double moved = value - referenceFraction;
                    // The rest is taken at the speed since the reference. With 0.1 first seen at 2
                    // s and 0.3 reached at 12 s, span is 10 and moved 0.2, so 0.7 * 10 / 0.2 gives
                    // 35 s left beside 12 s so far. The test on moved also rules out a division by
                    // zero and a fraction that went backwards.
                    if (span > 3.0 && moved > 0.02)
                        return tr ("{0} so far, about {1} left", describeDuration (elapsed),
                                   describeDuration ((1.0 - value) * span / moved));
                }
                return tr ("{0} so far", describeDuration (elapsed));
            }

            // Ends the job on the message thread. The thread has already set finished, its last
            // step, so the wait here is normally short.
            void finish()
            {
                stopTimer();
                window.reset();
                stopThread (10000);
                // A job that returned true still counts as failed if Cancel was pressed before
                // this point. The outcome and the completion go into locals because the members
                // vanish with this object.
                const bool ok = result && ! cancelled;
                auto completion = std::move (done);

                auto& runners = getRunners();
                const auto self = std::find_if (runners.begin(), runners.end(),
                                                [this] (const auto& runner) { return runner.get() == this; });
                std::unique_ptr<Runner> keep;
                if (self != runners.end())
                {
                    // Ownership moves out before the erase, so the destructor, which calls into
                    // MessageThreadTasks, doesn't run while the list is being changed. The list is
                    // also up to date before the completion runs, so that may start another job or
                    // ask isAnyProgressJobRunning().
                    keep = std::move (*self);
                    runners.erase (self);
                }
                keep.reset(); // this object is gone from here on

                if (completion)
                    completion (ok);
            }

            const juce::String title;
            StatusJob job;
            std::function<void (bool)> done;
            const bool showsStatus;

            // The job's thread writes fraction, finished and result; cancelled goes the other way,
            // from the message thread to the job.
            std::atomic<double> fraction { 0.0 };
            std::atomic<bool> cancelled { false }, finished { false }, result { false };
            juce::CriticalSection statusLock;
            juce::String statusText;

            // Milliseconds of the high-resolution counter, except referenceFraction.
            double startTime = 0.0, lastStatusRefresh = 0.0, referenceTime = -1.0, referenceFraction = 0.0;
            std::unique_ptr<ProgressWindow> window;
        };

        void start (const juce::String& title, StatusJob job, std::function<void (bool)> done, bool withStatus)
        {
            JUCE_ASSERT_MESSAGE_THREAD
            auto runner = std::make_unique<Runner> (title, std::move (job), std::move (done), withStatus);
            // Kept because the unique_ptr is empty after the move into the list.
            auto* started = runner.get();
            getRunners().push_back (std::move (runner));
            started->start();
        }
    }

    void runWithProgress (const juce::String& title, ProgressJob job, std::function<void (bool)> done)
    {
        // Wraps the job in the form with a status callback and ignores that callback. An empty job
        // becomes one that returns false, so done still gets its call.
        start (
            title,
            [job = std::move (job)] (const auto& progress, const auto&) { return job ? job (progress) : false; },
            std::move (done), false);
    }

    void runWithStatus (const juce::String& title, StatusJob job, std::function<void (bool)> done)
    {
        // Calling an empty std::function would throw on the job's thread, so a job that fails at
        // once takes its place.
        if (! job)
            job = [] (const auto&, const auto&) { return false; };
        start (title, std::move (job), std::move (done), true);
    }

    void cancelAllProgressJobs()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        auto runners = std::move (getRunners());
        // A moved-from vector has no promised content, so it is cleared explicitly. The list is
        // then empty while the destructors below wait for their threads.
        getRunners().clear();
        runners.clear(); // each cancels, waits for its thread and drops its window
    }

    bool isAnyProgressJobRunning()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        return ! getRunners().empty();
    }

    juce::String describeDuration (double seconds)
    {
        // Rounding comes before the split into units, so 59.6 becomes 60 and reads \"1 min 0 s\",
        // never \"60 s\". Negative input counts as 0. From an hour on the seconds are cut off:
        // 3725 gives \"1 h 2 min\".
        const auto total = (juce::int64) std::llround (juce::jmax (0.0, seconds));
        if (total < 60)
            return tr ("{0} s", juce::String (total));
        if (total < 3600)
            return tr ("{0} min {1} s", juce::String (total / 60), juce::String (total % 60));
        return tr ("{0} h {1} min", juce::String (total / 3600), juce::String ((total % 3600) / 60));
    }
}
