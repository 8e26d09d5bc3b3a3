/*
 * Hands the command-line arguments to MusicAnalysisProgram::run, then writes the resulting output
 * to stdout and message to stderr, and exits with the resulting status.
 */
#include "helper/MusicAnalysisProgram.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::CharPointer_UTF8 (argv[i]));

    const auto outcome = varn::MusicAnalysisProgram::run (arguments, VARN_PROGRAM_VERSION);

    if (outcome.output.isNotEmpty())
    {
        const auto text = outcome.output.toStdString();
        // The text goes out as it stands; only the message gets a newline added.
        std::fwrite (text.data(), 1, text.size(), stdout);
        std::fflush (stdout);
    }

    if (outcome.message.isNotEmpty())
    {
        const auto line = (outcome.message + "\n").toStdString();
        std::fwrite (line.data(), 1, line.size(), stderr);
        std::fflush (stderr);
    }

    return outcome.exitStatus;
}
