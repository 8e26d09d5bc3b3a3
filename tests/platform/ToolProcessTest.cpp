/*
 * Starts real system programs through ToolProcess and checks arguments, output, exit and cleanup.
 * runToEnd() gives the whole output, or no value when the program cannot start or runs out of
 * time. A ToolProcess object is instead started, read until read() or readLines() returns a
 * negative number, and then asked for its exit code. Zero from read() means only that nothing came
 * in time.
 */
#include "platform/ToolProcess.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace varn
{
    namespace
    {
        bool processExists (int pid)
        {
            // Signal 0 sends nothing and only asks whether the id exists. An ended child that was
            // not waited for still exists as a zombie, so false also shows that it was reaped. Ids
            // of 0 and below would address groups of processes.
            return pid > 0 && ::kill (pid, 0) == 0;
        }
    }

    TEST (ToolProcess, PassesEveryArgumentAsItIsWithoutAShell)
    {
        // printf repeats its format for each argument, so the bars show where each one ends; the
        // empty argument gives the two bars side by side.
        const auto output = ToolProcess::runToEnd ({ "/usr/bin/printf", "%s|", "a", "", "b c", "$(echo x);`y` *", "-n" },
                                                   5000);
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (*output, "a||b c|$(echo x);`y` *|-n|");
    }

    TEST (ToolProcess, OutputThatIsNoUTF8ArrivesAsValidText)
    {
        // Bytes a probe once printed: taken as UTF-8, the text's walkers read past its end.
        const auto bytes = juce::File::getCurrentWorkingDirectory().getChildFile ("../audio/hostile/probe-invalid-utf8.bin");
        ASSERT_TRUE (bytes.existsAsFile());
        const auto output = ToolProcess::runToEnd ({ "/bin/cat", bytes.getFullPathName() }, 5000);
        ASSERT_TRUE (output.has_value());
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (output->toRawUTF8(), (int) output->getNumBytesAsUTF8()));
        // Each invalid byte becomes the character with the same number, 0x8c as U+008C and 0xfd as
        // U+00FD.
        EXPECT_EQ (*output, juce::String::charToString (0x8c) + juce::String::charToString (0xfd));
    }

    TEST (ToolProcess, ReadsLinesEndedByNewlinesOrCarriageReturns)
    {
        ToolProcess process;
        ASSERT_TRUE (process.start ({ "/usr/bin/printf", "%s", " 10%|\r50%|\rdone \n\nopen" }));
        juce::StringArray lines;
        while (process.readLines (1000, [&] (const juce::String& line) { lines.add (line); }) >= 0) {}
        // Lines come trimmed, and the blank one between the two newlines counts. The trailing
        // "open" has no line end, so it is not handed out as a line but remains in
        // getOutputRead().
        EXPECT_EQ (lines, juce::StringArray ({ "10%|", "50%|", "done", "" }));
        EXPECT_EQ (process.getOutputRead(), " 10%|\r50%|\rdone \n\nopen");
    }

    TEST (ToolProcess, ACharacterSplitBetweenTwoReadsStaysOneCharacter)
    {
        // A tool's progress in another language: the pipe hands over the first byte of "ü" alone.
        ToolProcess process;
        // Octal 303 and 274 are the bytes c3 and bc of one character. The sleep puts them in
        // separate reads, so the first must be kept back until the second arrives.
        ASSERT_TRUE (process.start ({ "/bin/sh", "-c", "printf '\\303'; sleep 0.3; printf '\\274 fertig\\n'" }));
        juce::StringArray lines;
        while (process.readLines (1000, [&] (const juce::String& line) { lines.add (line); }) >= 0) {}
        EXPECT_EQ (lines, juce::StringArray ({ juce::String::fromUTF8 ("\xc3\xbc fertig") }));
        EXPECT_EQ (process.getOutputRead(), juce::String::fromUTF8 ("\xc3\xbc fertig\n"));
    }

    TEST (ToolProcess, RefusesProgramsThatAreNoFullPathOrMissing)
    {
        ToolProcess process;
        EXPECT_FALSE (process.start ({ "printf", "x" }));
        EXPECT_FALSE (process.start ({ "/no/such/program" }));
        EXPECT_FALSE (process.start ({}));
        EXPECT_FALSE (ToolProcess::runToEnd ({ "/no/such/program" }, 1000).has_value());
    }

    TEST (ToolProcess, CapturesOutputAndErrorsOrErrorsOnly)
    {
        const juce::StringArray command { "/bin/sh", "-c", "echo out; echo err >&2; exit 3" };

        const auto both = ToolProcess::runToEnd (command, 5000);
        // Exit code 3 does not make runToEnd() fail: the output is still returned.
        ASSERT_TRUE (both.has_value());
        EXPECT_TRUE (both->contains ("out") && both->contains ("err"));

        const auto errors = ToolProcess::runToEnd (command, 5000, ToolProcess::Capture::errorsOnly);
        ASSERT_TRUE (errors.has_value());
        EXPECT_EQ (errors->trim(), "err");

        const auto output = ToolProcess::runToEnd (command, 5000, ToolProcess::Capture::outputOnly);
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (output->trim(), "out");

        ToolProcess process;
        ASSERT_TRUE (process.start (command));
        char buffer[256];
        // The output is read to its end first, since a child blocked on a full pipe would never
        // exit.
        while (process.read (buffer, (int) sizeof (buffer), 1000) >= 0) {}
        EXPECT_TRUE (process.waitForExit (5000));
        EXPECT_EQ (process.getExitCode(), 3);
    }

    TEST (ToolProcess, ATimeOutOrAKillLeavesNoChild)
    {
        const auto before = juce::Time::getMillisecondCounter();
        EXPECT_FALSE (ToolProcess::runToEnd ({ "/bin/sleep", "30" }, 200).has_value());
        // Well below the 30 seconds of the sleep, so the child was stopped and not waited out.
        EXPECT_LT (juce::Time::getMillisecondCounter() - before, 5000u);

        int pid = 0;
        {
            ToolProcess process;
            ASSERT_TRUE (process.start ({ "/bin/sleep", "30" }));
            pid = process.getProcessId();
            EXPECT_TRUE (processExists (pid));
            char buffer[16];
            EXPECT_EQ (process.read (buffer, (int) sizeof (buffer), 20), 0);    // nothing yet, still running
            EXPECT_TRUE (process.isRunning());
            process.kill();
            EXPECT_FALSE (process.isRunning());
            EXPECT_EQ (process.getExitCode(), -1);
        }
        EXPECT_FALSE (processExists (pid));

        {
            ToolProcess process;
            ASSERT_TRUE (process.start ({ "/bin/sleep", "30" }));
            pid = process.getProcessId();
        }   // the destructor kills it
        EXPECT_FALSE (processExists (pid));
    }

    TEST (ToolProcess, NoDescriptorOfOursReachesTheChild)
    {
        test::TempFolder folder;
        const auto file = folder.file ("open.txt");
        ASSERT_TRUE (file.replaceWithText ("x"));
        // Such a descriptor passes through a plain fork and exec, so keeping it from the child is
        // up to ToolProcess.
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);   // no close-on-exec
        ASSERT_GE (fd, 0);

        // $$ is the shell's own id, so the listing shows the descriptors the started program was
        // given.
        const auto output = ToolProcess::runToEnd ({ "/bin/sh", "-c", "ls /proc/$$/fd" }, 5000);
        ::close (fd);

        ASSERT_TRUE (output.has_value());
        auto descriptors = juce::StringArray::fromTokens (*output, " \n", {});
        descriptors.removeEmptyStrings();
        EXPECT_FALSE (descriptors.contains (juce::String (fd))) << *output;
        EXPECT_TRUE (descriptors.contains ("0") && descriptors.contains ("1") && descriptors.contains ("2"));
    }
}
