#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace varn::test
{
    /** A fresh folder under the system's temporary folder, removed with the object. */
    class TempFolder
    {
    public:
        TempFolder();
        ~TempFolder();

        const juce::File& get() const noexcept { return folder; }
        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    private:
        juce::File folder;
        JUCE_DECLARE_NON_COPYABLE (TempFolder)
    };

    /** Limits the size of files this process writes, so that writing past the limit fails
        like a full disk; the old limit is back when the object goes. */
    class ScopedFileSizeLimit
    {
    public:
        explicit ScopedFileSizeLimit (juce::int64 bytes);
        ~ScopedFileSizeLimit();

        bool isActive() const noexcept { return active; }

    private:
        juce::int64 previous = 0;
        bool active = false;
        JUCE_DECLARE_NON_COPYABLE (ScopedFileSizeLimit)
    };

    /** Sets an environment variable (or unsets it, for a null value) and puts the old value
        back when the object goes. */
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment (const char* name, const char* value);
        ~ScopedEnvironment();

    private:
        juce::String name, previous;
        bool hadValue = false;
        JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
    };

    /** The processor time the calling thread has spent, in ms: what a test of work times, so
        that a loaded machine's waits do not count. */
    double threadCpuMs();

    /** The processor time every thread of the process has spent, in ms: for work that is
        shared out among threads. */
    double processCpuMs();

    /** Lets this thread, and the threads it starts from now on, run on at most `cpus` of the
        cores it may use, and gives the others back when the object goes. The speech engine
        starts no more threads than that: on a machine busy with other builds and tests its
        threads, which wait for each other by spinning, would otherwise crawl. */
    class ScopedCpuLimit
    {
    public:
        explicit ScopedCpuLimit (int cpus);
        ~ScopedCpuLimit();

    private:
        std::vector<int> previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedCpuLimit)
    };

    /** Dispatches messages on this (the message) thread until `done` or the time-out; false on
        time-out. */
    bool runMessagesUntil (const std::function<bool()>& done, int timeoutMs = 20000);

    /** The same, waiting as the program's own loop does: asleep until a message comes, so that
        one posted from another thread wakes this thread at once (the loop above looks every
        millisecond, which hides the order in which the two threads run). */
    bool runMessagesWaitingUntil (const std::function<bool()>& done, int timeoutMs = 20000);

    /** Lets a test binary serve as a child process of its own tests. A source of the binary
        sets the entry from a static initialiser; main hands it the command line (the arguments
        after the program's name) before running any test, and when it returns true runs the
        message loop instead of the tests, until the process ends itself. */
    using ChildProcessEntry = std::function<bool (const juce::String& commandLine)>;
    bool setChildProcessEntry (ChildProcessEntry entry);
    const ChildProcessEntry& getChildProcessEntry();

    /** Letters a to z at random, reproducible by seed: a text that is no word of any language. */
    inline juce::String randomLetters (int count, int seed)
    {
        juce::Random random (seed);
        juce::String letters;
        for (int i = 0; i < count; ++i)
            letters += (juce::juce_wchar) ('a' + random.nextInt (26));
        return letters;
    }
}
