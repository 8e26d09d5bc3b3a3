#pragma once

#include "platform/FFmpeg.h"
#include "platform/ToolProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace varn::test
{
    /** The system's ffmpeg, which the tests run for real. */
    inline juce::File systemFFmpeg()                { return juce::File ("/usr/bin/ffmpeg"); }

    /** Runs the system's ffmpeg (quiet, overwriting) with these arguments; true on success. */
    inline bool runFFmpeg (const juce::StringArray& arguments)
    {
        juce::StringArray command { systemFFmpeg().getFullPathName(), "-hide_banner", "-nostdin",
                                    "-loglevel", "error", "-y" };
        command.addArray (arguments);
        ToolProcess process;

        if (! process.start (command))
            return false;

        char buffer[4096];
        while (process.read (buffer, (int) sizeof (buffer), 1000) >= 0) {}
        return process.waitForExit (30000) && process.getExitCode() == 0;
    }

    /** What ffprobe prints for these arguments and the file ("-v error" is added). */
    inline juce::String runProbe (const juce::StringArray& arguments, const juce::File& file)
    {
        juce::StringArray command { "/usr/bin/ffprobe", "-v", "error" };
        command.addArray (arguments);
        command.add (file.getFullPathName());
        return ToolProcess::runToEnd (command, 30000, ToolProcess::Capture::outputAndErrors).value_or ("").trim();
    }

    /** One entry of ffprobe's default=nw=1:nk=1 output for the first audio stream. */
    inline juce::String probeAudioEntry (const juce::File& file, const juce::String& entry)
    {
        return runProbe ({ "-select_streams", "a:0", "-show_entries", entry, "-of", "default=nw=1:nk=1" }, file);
    }

    /** A shell script standing in for a program; its body follows "#!/bin/sh". */
    inline juce::File writeScript (const juce::File& file, const juce::String& body)
    {
        file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
        file.setExecutePermission (true);
        return file;
    }

    /** The processes whose parent is this process (zombies included). */
    inline int countChildProcesses()
    {
        const auto self = juce::String ((int) ::getpid());
        int count = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});

            // After the name: state, then the parent's id.
            if (fields.size() > 3 && fields[2] == self)
                ++count;
        }

        return count;
    }

    #define VARN_NEEDS_FFMPEG()                                                  \
        if (! varn::test::systemFFmpeg().existsAsFile())                        \
            GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)"
}
