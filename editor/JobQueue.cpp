#include "editor/JobQueue.h"

#include "plugins/MessageThreadTasks.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace varn
{
    struct JobQueue::State
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Job> jobs;
        bool running = false;               // a job is under way
        bool quit = false;                  // the queue is gone: end once idle
        bool threadEnded = false;
        std::atomic<bool> interrupted { false };
    };

    JobQueue::JobQueue (const juce::String& threadName)
        : name (threadName), state (std::make_shared<State>())
    {
        std::thread (run, state, name).detach();
    }

    JobQueue::~JobQueue()
    {
        removeAllJobs (true, 0);

        std::unique_lock lock (state->mutex);
        state->quit = true;
        state->changed.notify_all();
        // An idle thread ends at once; a stuck job keeps the thread, and the block, alive.
        if (! state->running)
            state->changed.wait_for (lock, std::chrono::milliseconds (100), [this] { return state->threadEnded; });
    }

    void JobQueue::addJob (Job job)
    {
        std::lock_guard lock (state->mutex);
        state->jobs.push_back (std::move (job));
        state->changed.notify_all();
    }

    bool JobQueue::removeAllJobs (bool interruptRunningJob, int timeoutMs)
    {
        {
            std::unique_lock lock (state->mutex);
            state->jobs.clear();
            if (interruptRunningJob && state->running)
                state->interrupted = true;
        }

        // A job may be waiting for the message thread to set up its plug-ins: keep that going.
        return MessageThreadTasks::waitRunningPending ([this]
        {
            std::unique_lock lock (state->mutex);
            return ! state->running;
        }, timeoutMs);
    }

    int JobQueue::getNumJobs() const
    {
        std::lock_guard lock (state->mutex);
        return (int) state->jobs.size() + (state->running ? 1 : 0);
    }

    void JobQueue::run (std::shared_ptr<State> state, juce::String threadName)
    {
        juce::Thread::setCurrentThreadName (threadName);
        const JobQueue::ShouldExit shouldExit = [s = state.get()] { return s->interrupted.load(); };

        std::unique_lock lock (state->mutex);
        for (;;)
        {
            state->changed.wait (lock, [&] { return state->quit || ! state->jobs.empty(); });
            if (state->jobs.empty())
                break;

            auto job = std::move (state->jobs.front());
            state->jobs.pop_front();
            state->running = true;
            state->interrupted = false;
            lock.unlock();

            job (shouldExit);
            job = nullptr;      // whatever the job captured goes on this thread, before it reports idle

            lock.lock();
            state->running = false;
            state->changed.notify_all();
        }
        state->threadEnded = true;
        state->changed.notify_all();
    }
}
