/*
 * Spawns a child whose output comes back through one pipe, and tracks the child and the pipe
 * separately: pid is 0 when there is no child to reap, pipeFd is -1 when there is nothing to read.
 * Reading closes the pipe at the end of output but does not reap; isRunning, waitForExit and kill
 * do that. runToEnd puts the steps together under one time limit.
 */
#include "platform/ToolProcess.h"

#include "document/TextFromBytes.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>
#include <vector>

extern char** environ;

namespace varn
{
    ToolProcess::~ToolProcess()
    {
        // A child already reaped may have left its pipe open, so the pipe is closed in either
        // case.
        if (pid != 0)
            kill();

        closePipe();
    }

    bool ToolProcess::start (const juce::StringArray& command, Capture capture)
    {
        jassert (pid == 0 && pipeFd < 0);

        // A bare name would be looked up by the kernel's rules, not ours.
        if (command.isEmpty() || ! juce::File::isAbsolutePath (command[0]))
            return false;

        int fds[2];

        // Close-on-exec keeps both ends out of other programs started meanwhile. The copies dup2
        // makes in the child do not carry the flag and stay open.
        if (pipe2 (fds, O_CLOEXEC) != 0)
            return false;

        std::vector<std::string> storage;
        storage.reserve ((size_t) command.size());

        for (const auto& argument : command)
            storage.emplace_back (argument.toStdString());

        // The pointers lead into the strings in storage, which must be complete by now and must
        // outlive the spawn.
        std::vector<char*> argv;

        for (auto& argument : storage)
            argv.push_back (argument.data());

        argv.push_back (nullptr);

        // The actions run in the child in the order they are added, so the pipe is copied to the
        // standard streams before the rest is closed.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

        if (capture == Capture::errorsOnly)
            posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        else
            posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);

        if (capture == Capture::outputOnly)
            posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        else
            posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);
        // Descriptors opened elsewhere without close-on-exec (files, other children's pipes)
        // must not reach the child: a leaked pipe end would keep another child's output open.
        posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        // Ignored and blocked signals are inherited through exec. With SIGPIPE back at its
        // default, a child writing to a closed pipe ends; the empty mask lets other signals reach
        // it.
        sigset_t defaults;
        sigemptyset (&defaults);
        sigaddset (&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault (&attributes, &defaults);
        sigset_t none;
        sigemptyset (&none);
        posix_spawnattr_setsigmask (&attributes, &none);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        pid_t child = 0;
        const auto result = posix_spawn (&child, argv[0], &actions, &attributes, argv.data(), environ);

        // The parent's own write end is closed along with these: while it stayed open, reading
        // would not see the end of the output.
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
        ::close (fds[1]);

        if (result != 0)
        {
            ::close (fds[0]);
            return false;
        }

        pid = child;
        pipeFd = fds[0];
        exitCode = -1;
        return true;
    }

    int ToolProcess::readLines (int timeoutMs, const std::function<void (const juce::String&)>& onLine)
    {
        char buffer[4096];
        const auto got = read (buffer, (int) sizeof (buffer), timeoutMs);
        if (got <= 0)
            return got;
        // Lines are cut on bytes and decoded whole: a read can end inside a multi-byte character.
        bytesRead.append (buffer, (size_t) got);
        // Only the new bytes are searched, as earlier reads have searched the rest. After "ab\ncd"
        // the open line starts at 3; a following "e\n" is searched from 5 and passes on "cde".
        for (size_t i = bytesRead.size() - (size_t) got; i < bytesRead.size(); ++i)
        {
            if (bytesRead[i] != '\n' && bytesRead[i] != '\r')
                continue;
            onLine (textFromBytes (bytesRead.data() + openLineStart, (int) (i - openLineStart)).trim());
            openLineStart = i + 1;
        }
        return got;
    }

    juce::String ToolProcess::getOutputRead() const
    {
        return textFromBytes (bytesRead.data(), (int) juce::jmin (bytesRead.size(), (size_t) std::numeric_limits<int>::max()));
    }

    int ToolProcess::read (void* buffer, int maxBytes, int timeoutMs)
    {
        if (pipeFd < 0)
            return -1;

        pollfd entry { pipeFd, POLLIN, 0 };
        const auto ready = ::poll (&entry, 1, timeoutMs);

        // An interrupted wait counts as nothing arrived, so the caller simply calls again.
        if (ready == 0 || (ready < 0 && errno == EINTR))
            return 0;

        if (ready < 0)
        {
            closePipe();
            return -1;
        }

        for (;;)
        {
            // Zero bytes mean that all write ends are closed. That and real errors close the pipe,
            // and later calls return -1 at once.
            const auto got = ::read (pipeFd, buffer, (size_t) maxBytes);

            if (got > 0)
                return (int) got;

            if (got < 0 && errno == EINTR)
                continue;

            closePipe();
            return -1;
        }
    }

    bool ToolProcess::isRunning()
    {
        if (pid == 0)
            return false;

        int status = 0;
        const auto result = ::waitpid (pid, &status, WNOHANG);

        if (result == 0)
            return true;

        // When waitpid fails there is no status to read, and -1 makes the exit code -1.
        reap (result == pid ? status : -1);
        return false;
    }

    bool ToolProcess::waitForExit (int timeoutMs)
    {
        // Nothing is read while waiting. A child with more to write than the pipe holds would
        // block and not end, so read the output first.
        const auto start = juce::Time::getMillisecondCounter();

        while (isRunning())
        {
            // Unsigned subtraction survives the counter's wrap: from 4294967290 to 10 gives 16 ms.
            if (timeoutMs >= 0 && juce::Time::getMillisecondCounter() - start >= (juce::uint32) timeoutMs)
                return false;

            juce::Thread::sleep (5);
        }

        return true;
    }

    void ToolProcess::kill()
    {
        if (pid == 0)
            return;

        ::kill (pid, SIGKILL);

        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}

        // Once reaped, the number may be given to another process, so it must not be signalled
        // again.
        pid = 0;
        exitCode = -1;
        closePipe();
    }

    void ToolProcess::reap (int status)
    {
        pid = 0;
        // A child that exits with 3 gives 3; one ended by a signal gives -1.
        exitCode = (status >= 0 && WIFEXITED (status)) ? WEXITSTATUS (status) : -1;
    }

    void ToolProcess::closePipe()
    {
        if (pipeFd >= 0)
            ::close (pipeFd);

        pipeFd = -1;
    }

    std::optional<juce::String> ToolProcess::runToEnd (const juce::StringArray& command, int timeoutMs, Capture capture)
    {
        ToolProcess process;

        if (! process.start (command, capture))
            return std::nullopt;

        const auto start = juce::Time::getMillisecondCounter();
        // Reading and the final wait share one limit: of 1000 ms, 400 spent reading leave 600.
        auto timeLeft = [&] { return timeoutMs - (int) (juce::Time::getMillisecondCounter() - start); };

        juce::MemoryOutputStream output;
        char chunk[4096];

        for (;;)
        {
            const auto left = timeLeft();

            if (left <= 0)
                return std::nullopt;    // the destructor kills it

            const auto got = process.read (chunk, (int) sizeof (chunk), juce::jmin (left, 100));

            if (got < 0)
                break;

            if (got > 0)
                output.write (chunk, (size_t) got);
        }

        // The child can close its output before it exits. The limit is kept at 0 or more, because
        // a negative one would wait for ever.
        if (! process.waitForExit (juce::jmax (0, timeLeft())))
            return std::nullopt;

        return textFromBytes (static_cast<const char*> (output.getData()), (int) output.getDataSize());
    }

    juce::File ToolProcess::findProgram (const juce::String& name)
    {
        const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
        // Folders are tried in PATH order and the first match wins. Empty and relative entries
        // would depend on the working folder, so they are skipped.
        for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
            if (folder.isNotEmpty() && juce::File::isAbsolutePath (folder))
                if (const auto program = juce::File (folder).getChildFile (name); program.existsAsFile())
                    return program;
        return {};
    }
}
