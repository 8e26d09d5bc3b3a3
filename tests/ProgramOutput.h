#pragma once

#include "platform/ToolProcess.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace varn::test
{
    /** Runs a program (looked up on PATH unless given as a full path) to its end and returns
        what it wrote, or nothing when it could not start, did not end within timeoutMs or, with
        mustSucceed, ended with an error. Through ToolProcess, not the class library's child
        process, which closes its pipe twice: in a test that runs the program's own threads, that
        second close can close a file one of them has just opened. */
    inline std::optional<juce::String> programOutput (juce::StringArray command, int timeoutMs = 60000,
                                                      bool mustSucceed = false,
                                                      ToolProcess::Capture capture = ToolProcess::Capture::outputAndErrors)
    {
        if (command.isEmpty())
            return {};
        if (! juce::File::isAbsolutePath (command[0]))
        {
            const auto program = ToolProcess::findProgram (command[0]);
            if (program == juce::File())
                return {};
            command.set (0, program.getFullPathName());
        }
        ToolProcess process;
        if (! process.start (command, capture))
            return {};
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (process.readLines (100, [] (const juce::String&) {}) >= 0)
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return {};
        const auto output = process.getOutputRead();
        if (! process.waitForExit (std::max (1, (int) (deadline - juce::Time::getMillisecondCounterHiRes()))))
            return {};
        if (mustSucceed && process.getExitCode() != 0)
            return {};
        return output;
    }
}
