/*
 * Gives tests scoped changes to the state of the process or thread, processor clocks, and message
 * loops they can run by hand. The guards for file size, environment and cores record the old state
 * before changing it and restore it on destruction, so guards of one kind must end in the reverse
 * order of their creation. The loops call JUCE's dispatch step on the calling thread and check the
 * condition between messages.
 */
#include "TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sched.h>
#include <sys/resource.h>

namespace juce
{
    // JUCE's own dispatch step of its Linux message loop; the tests run the loop themselves.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace varn::test
{
    TempFolder::TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      // Test binaries run in parallel: a name of their own keeps them apart.
                      .getNonexistentChildFile ("varn-test-" + juce::Uuid().toString(), {}, false))
    {
        folder.createDirectory();
    }

    TempFolder::~TempFolder()
    {
        folder.deleteRecursively();
    }

    ScopedFileSizeLimit::ScopedFileSizeLimit (juce::int64 bytes)
    {
        // Past the limit a write then fails instead of killing the process.
        std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit {};

        if (getrlimit (RLIMIT_FSIZE, &limit) != 0)
            return;

        previous = (juce::int64) limit.rlim_cur;
        // Only the soft limit moves. The hard limit stays as read, which lets the destructor raise
        // the soft one again without privileges.
        limit.rlim_cur = (rlim_t) bytes;
        active = setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }

    ScopedFileSizeLimit::~ScopedFileSizeLimit()
    {
        rlimit limit {};

        if (active && getrlimit (RLIMIT_FSIZE, &limit) == 0)
        {
            limit.rlim_cur = (rlim_t) previous;
            setrlimit (RLIMIT_FSIZE, &limit);
        }
    }

    ScopedEnvironment::ScopedEnvironment (const char* variable, const char* value) : name (variable)
    {
        // The value is copied before the change, since setenv or unsetenv may invalidate the
        // pointer from getenv. hadValue tells a variable that was set to an empty text from one
        // that was not set.
        if (const char* old = std::getenv (variable))
        {
            previous = old;
            hadValue = true;
        }

        if (value != nullptr)
            setenv (variable, value, 1);
        else
            unsetenv (variable);
    }

    ScopedEnvironment::~ScopedEnvironment()
    {
        if (hadValue)
            setenv (name.toRawUTF8(), previous.toRawUTF8(), 1);
        else
            unsetenv (name.toRawUTF8());
    }

    namespace
    {
        void setCpus (const std::vector<int>& cpus)
        {
            cpu_set_t set;
            CPU_ZERO (&set);
            for (auto cpu : cpus)
                CPU_SET (cpu, &set);
            // Process id 0 means the calling thread, not the whole process: threads already
            // running keep their cores, and those started later inherit this set.
            sched_setaffinity (0, sizeof (set), &set);
        }
    }

    double threadCpuMs()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    double processCpuMs()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    ScopedCpuLimit::ScopedCpuLimit (int cpus)
    {
        cpu_set_t set;
        CPU_ZERO (&set);
        if (sched_getaffinity (0, sizeof (set), &set) != 0)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET (cpu, &set))
                previous.push_back (cpu);
        // An empty list also tells the destructor that there is nothing to restore.
        if (previous.empty())
            return;
        // Keeps the lowest-numbered of the allowed cores. With 2, 3, 6 and 7 allowed, a limit of 2
        // leaves 2 and 3, a limit of 0 counts as 1 and leaves 2, and a limit of 9 leaves all four.
        setCpus ({ previous.begin(), previous.begin() + std::min ((size_t) std::max (1, cpus), previous.size()) });
    }

    ScopedCpuLimit::~ScopedCpuLimit()
    {
        if (! previous.empty())
            setCpus (previous);
    }

    namespace
    {
        ChildProcessEntry& childProcessEntry()
        {
            // Built on the first call, so a static initialiser in another source file can set it
            // whatever order the files are initialised in.
            static ChildProcessEntry entry;
            return entry;
        }
    }

    bool setChildProcessEntry (ChildProcessEntry entry)
    {
        childProcessEntry() = std::move (entry);
        return true;
    }

    const ChildProcessEntry& getChildProcessEntry() { return childProcessEntry(); }

    bool runMessagesUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            // With true the call returns at once when nothing waits, and only then does the loop
            // sleep. A run of pending messages is handled without pauses, with the condition
            // checked after each.
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
        return true;
    }

    bool runMessagesWaitingUntil (const std::function<bool()>& done, int timeoutMs)
    {
        // A timer's ticks bound each wait, as nothing else may post.
        struct Tick : juce::Timer { void timerCallback() override {} } tick;
        tick.startTimer (20);
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            // With false the call sleeps until a message arrives. A condition that changes without
            // a message is therefore noticed at the next tick, about 20 ms later at most on an
            // idle machine.
            juce::dispatchNextMessageOnSystemQueue (false);
        }
        return true;
    }
}
