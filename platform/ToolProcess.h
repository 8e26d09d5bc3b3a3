#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>

namespace varn
{
    /** An outside program (ffmpeg, ffprobe, an encoder) run as a child process.

        The program and its arguments are passed as a list straight to the kernel, never
        through a shell, so no file name can change what runs. Standard input is /dev/null, no
        descriptor of ours leaks into the child, and reading waits with a time limit so that
        callers can poll for a cancel. A child still running when the object goes is killed and
        reaped, so none outlives its caller. One thread at a time.
    */
    class ToolProcess
    {
    public:
        enum class Capture
        {
            outputAndErrors,    // standard output and standard error into one stream
            outputOnly,         // standard output only; standard error goes to /dev/null
            errorsOnly          // standard error only; standard output goes to /dev/null
        };

        ToolProcess() = default;
        ~ToolProcess();

        //==============================================================================
        /** Starts command[0], which must be a full path, with the rest as its arguments (empty
            ones included). False when the program cannot be started. */
        bool start (const juce::StringArray& command, Capture capture = Capture::outputAndErrors);

        /** Reads what the child has written, waiting at most timeoutMs for something to arrive.
            Returns the number of bytes read, 0 when nothing came in time, -1 once the output has
            ended (the child closed it, normally by exiting). */
        int read (void* buffer, int maxBytes, int timeoutMs);

        /** Reads like read(), and splits what came into lines: a carriage return (as progress
            bars write) ends one too, and each is passed to onLine trimmed. A line still open
            waits for the next read. */
        int readLines (int timeoutMs, const std::function<void (const juce::String& line)>& onLine);

        /** All that readLines has read so far, as it came. */
        juce::String getOutputRead() const;

        /** True while the child has not ended; reaps it once it has. */
        bool isRunning();

        /** Waits for the child to end, at most timeoutMs (negative: without limit). */
        bool waitForExit (int timeoutMs);

        /** The exit code once the child has ended by itself; -1 while it runs, when it was
            killed or never started. */
        int getExitCode() const noexcept        { return exitCode; }

        /** Kills the child and waits until it is gone. */
        void kill();

        /** The child's process id while it runs (0 otherwise), for tests. */
        int getProcessId() const noexcept       { return pid; }

        //==============================================================================
        /** Runs a program to its end and returns all it wrote, or nothing when it cannot be
            started or does not end within timeoutMs (it is then killed). */
        static std::optional<juce::String> runToEnd (const juce::StringArray& command, int timeoutMs,
                                                     Capture capture = Capture::outputAndErrors);

        /** The program of that name in a folder of PATH (full paths only), or nothing. */
        static juce::File findProgram (const juce::String& name);

    private:
        void closePipe();
        void reap (int status);

        int pid = 0;
        int pipeFd = -1;
        std::string bytesRead;
        size_t openLineStart = 0;
        int exitCode = -1;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolProcess)
    };
}
